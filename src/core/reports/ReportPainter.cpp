#include "core/reports/ReportPainter.h"

#include "core/db/file/SafeFiles.h"
#include "core/reports/FastDeflate.h"
#include "core/reports/TextBlock.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <vector>
namespace velmora::ReportPainter {

namespace {

constexpr qreal kRuleWidth = 0.2; // mm

// The text blocks of the fonts a page uses, flushed in the order of their
// family, size and weight.
class FontCache {
public:
    TextBlock& get(const ReportFont& f) {
        for (Entry& e : m_blocks)
            if (e.font == f)
                return *e.block;
        const QString key =
            f.family + QLatin1Char('|') + QString::number(f.size) + (f.bold ? "|b" : "");
        auto at = std::find_if(m_blocks.begin(), m_blocks.end(),
                               [&](const Entry& e) { return key < e.key; });
        at = m_blocks.insert(at, Entry{f, key, std::make_unique<TextBlock>(TextMetrics::font(f))});
        return *at->block;
    }

    void flush(QPainter& painter) {
        for (Entry& e : m_blocks)
            e.block->flush(painter);
    }

private:
    struct Entry {
        ReportFont font;
        QString key;
        std::unique_ptr<TextBlock> block;
    };
    std::vector<Entry> m_blocks;
};

// The PDF writer compresses every page through two buffers of 16 MB that it
// takes from the heap and gives back. With glibc's default thresholds the
// freed top of the heap is handed back to the system each time and taken
// again for the next page, which cost a quarter of the time of a PDF of
// thousands of pages; the heap keeps up to 64 MB free instead.
void keepHeapForPages() {
#ifdef __GLIBC__
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(once);
#endif
}

QRectF toUnits(const QRectF& mm) {
    constexpr qreal k = TextMetrics::kPixelsPerMm;
    return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k);
}

} // namespace

QPageLayout pageLayout(const ReportTemplate& t) {
    const QSizeF paper(std::min(t.paper.width(), t.paper.height()),
                       std::max(t.paper.width(), t.paper.height()));
    const QPageSize size(paper, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, t.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void paint(QPainter& painter, const LaidPage& page, qreal dpiX, qreal dpiY) {
    static thread_local FontCache fonts;
    constexpr qreal k = TextMetrics::kPixelsPerMm;
    painter.save();
    painter.scale(dpiX / 25.4 / k, dpiY / 25.4 / k);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, kRuleWidth * k, Qt::SolidLine, Qt::FlatCap));
    std::vector<QLineF> lines;
    lines.reserve(page.lines.size());
    for (const QLineF& l : page.lines)
        lines.emplace_back(l.p1() * k, l.p2() * k);
    painter.drawLines(lines.data(), int(lines.size()));

    painter.setPen(Qt::black);
    for (const LaidText& t : page.texts) {
        const QRectF inner =
            toUnits(t.rect).adjusted(TextMetrics::kPadX * k, TextMetrics::kPadY * k,
                                     -TextMetrics::kPadX * k, -TextMetrics::kPadY * k);
        TextBlock& block = fonts.get(t.font);
        if (t.wrap) {
            block.draw(painter, inner, t.align, t.text);
        } else {
            block.drawLine(painter, inner, t.align, t.text);
        }
    }
    fonts.flush(painter);
    painter.restore();
}

QString writePdf(const PageSource& layout, const QString& path,
                 const std::function<bool(int, int)>& progress, bool* cancelled) {
    if (cancelled)
        *cancelled = false;
    keepHeapForPages();
    const FastDeflate fast;
    const QString shown = QDir::toNativeSeparators(path);
    // the pages go into a new file of mode 600 beside the target, which
    // takes the target's name only when complete
    QString why;
    const QString temp = SafeFiles::createTemporaryBeside(path, QStringLiteral("pdf"), &why);
    if (temp.isEmpty())
        return QStringLiteral("无法写入文件“%1”：%2").arg(shown, why);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly)) {
        SafeFiles::removeEntry(temp);
        return QStringLiteral("无法写入文件“%1”：%2。").arg(shown, file.errorString());
    }
    const auto abandon = [&] {
        file.close();
        SafeFiles::removeEntry(temp);
    };
    {
        QPdfWriter writer(&file);
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("Velmora"));
        writer.setPageLayout(pageLayout(layout.reportTemplate()));
        QPainter painter;
        if (!painter.begin(&writer)) {
            abandon();
            return QStringLiteral("无法写入文件“%1”。").arg(shown);
        }
        const int pages = layout.pageCount();
        for (int i = 0; i < pages; ++i) {
            if (progress && !progress(i, pages)) {
                painter.end();
                abandon();
                if (cancelled)
                    *cancelled = true;
                return QStringLiteral("已取消。");
            }
            if (i > 0)
                writer.newPage();
            paint(painter, layout.page(i), writer.resolution(), writer.resolution());
        }
        painter.end();
        if (progress)
            progress(pages, pages);
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString error = file.errorString();
        abandon();
        return QStringLiteral("无法写入文件“%1”：%2。").arg(shown, error);
    }
    file.close();
    // the older file goes, never what a link there points to
    return SafeFiles::replaceWith(temp, path);
}

} // namespace velmora::ReportPainter
