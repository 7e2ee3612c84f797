// Draws the program's banner and logo pictures into resources/images.
// Run once after changing the artwork: make_artwork <resources/images>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kDeep(22, 62, 112);
const QColor kMid(40, 98, 160);
const QColor kLight(214, 228, 242);
const QColor kGold(222, 178, 74);

// The right edge of the gradient ends in kLight, the colour fill() paints, so a fill strip placed
// to the right carries the banner on without a visible seam.
void banner(const QString& path) {
    QImage img(521, 67, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 521, 0);
    g.setColorAt(0.0, kDeep);
    g.setColorAt(0.7, kMid);
    g.setColorAt(1.0, kLight);
    p.fillRect(img.rect(), g);
    // emblem: a coin-like ring with a ledger mark
    p.setPen(QPen(kGold, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(36, 33), 21, 21);
    p.setPen(QPen(Qt::white, 2.5));
    p.drawLine(QPointF(27, 25), QPointF(45, 25));
    p.drawLine(QPointF(27, 33), QPointF(45, 33));
    p.drawLine(QPointF(27, 41), QPointF(40, 41));
    QFont title(QStringLiteral("Noto Sans CJK SC"));
    // Pixel sizes, unlike point sizes, do not depend on the screen's DPI, so the text keeps its
    // fit in the fixed rectangles.
    title.setPixelSize(24);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(70, 6, 440, 34), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Velmora管理系统"));
    QFont sub(QStringLiteral("Noto Sans CJK SC"));
    sub.setPixelSize(12);
    p.setFont(sub);
    p.setPen(kLight);
    p.drawText(QRect(72, 40, 440, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("专项指标  ·  指标下达  ·  台账管理"));
    // The 2 px pen is centred on y = 65 and so covers rows 64 and 65. fill() has to keep the same
    // height and line position for the gold rule to run on unbroken.
    p.setPen(QPen(kGold, 2));
    p.drawLine(0, 65, 521, 65);
    // Painting must be finished before the image is saved; the painter's destructor would run only
    // after save().
    p.end();
    img.save(path);
}

void fill(const QString& path) {
    QImage img(32, 67, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), kLight);
    p.setPen(QPen(kGold, 2));
    p.drawLine(0, 65, 32, 65);
    p.end();
    img.save(path);
}

void logo(const QString& path) {
    QImage img(104, 96, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, and the rounded square leaves the corners and
    // margins untouched, so they are cleared first.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 96);
    g.setColorAt(0, kMid);
    g.setColorAt(1, kDeep);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 2, 96, 92), 14, 14);
    p.setPen(QPen(kGold, 4));
    p.setBrush(Qt::NoBrush);
    // With half the pen width the ring reaches down to 40 + 24 + 2 = 66, just clear of the label
    // that starts at 68.
    p.drawEllipse(QPointF(52, 40), 24, 24);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPointF(41, 31), QPointF(63, 31));
    p.drawLine(QPointF(41, 40), QPointF(63, 40));
    p.drawLine(QPointF(41, 49), QPointF(56, 49));
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(4, 68, 96, 22), Qt::AlignCenter, QStringLiteral("Velmora"));
    p.end();
    img.save(path);
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    // Offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    banner(out.filePath(QStringLiteral("banner.png")));
    fill(out.filePath(QStringLiteral("banner-fill.png")));
    logo(out.filePath(QStringLiteral("logo.png")));
    return 0;
}
