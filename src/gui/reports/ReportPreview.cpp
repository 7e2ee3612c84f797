/*
 * Shows laid-out pages in a scrolling dialog and sends the same pages to a printer or a PDF.
 * Everything goes through one PageSource, which each constructor points at the layout it has just
 * built before build() makes the widgets. The view works out its geometry from the zoom and the
 * scroll bars, so scrolling, page steps and zooming all end in a repaint that asks for page images
 * by index. Printing and export do not use those images: they go back to the layout, under
 * withProgress(), whose callback says after some pages whether to go on.
 */
#include "gui/reports/ReportPreview.h"

#include "core/reports/Report.h"
#include "core/reports/ReportBook.h"
#include "core/reports/ReportLayout.h"
#include "core/reports/ReportPainter.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/common/TextFit.h"
#include "gui/reports/ReportCommands.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <deque>

namespace velmora {

namespace {
constexpr int kProgressMs = 40; // between updates of a progress window
} // namespace

// The pages one below the other on a grey ground; a page is painted when it
// comes into sight, and the last few painted are kept.
class PageView : public QAbstractScrollArea {
public:
    // Pixels between pages, above the first one and at either side; the gap does not grow with the
    // zoom.
    static constexpr int kGap = 16;
    // Images held at once. Fewer than the pages in sight would make every repaint draw pages
    // again.
    static constexpr int kKept = 6;

    PageView(const PageSource& layout, QWidget* parent)
        : QAbstractScrollArea(parent), m_layout(layout) {
        setObjectName(QStringLiteral("PageView"));
        // paintEvent() covers the whole viewport itself, so Qt need not fill it first.
        viewport()->setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(40);
    }

    // Pixels per mm on the screen.
    double scale() const { return m_scale; }
    // The page is read before the scale changes, because the scroll value stands for a page only
    // at the old page height. The kept images have the old scale and must go. The bars get their
    // new range before showPage(), since a scroll bar cuts a value to its range. The view lands on
    // the top of the page, not on the spot within it.
    void setScale(double scale) {
        const int page = currentPage();
        m_scale = std::clamp(scale, 0.5, 12.0);
        m_kept.clear();
        updateBars();
        showPage(page);
    }
    // A gap is left on each side: a viewport of 1032 pixels and a page 210 mm wide give 1000 /
    // 210, about 4.76 pixels per mm.
    void fitWidth() { setScale((viewport()->width() - 2 * kGap) / m_layout.pageSize().width()); }
    int pageHeight() const { return int(m_layout.pageSize().height() * m_scale); }
    int pageWidth() const { return int(m_layout.pageSize().width() * m_scale); }
    // A page and its gap make one step. With pages 1122 pixels high the step is 1138, so the
    // values 0 to 1137 give page 0 and 1138 gives page 1. The inner max keeps the upper bound at 0
    // when there are no pages.
    int currentPage() const {
        return std::clamp(verticalScrollBar()->value() / (pageHeight() + kGap), 0,
                          std::max(0, m_layout.pageCount() - 1));
    }
    // An index past either end is brought back to the first or last page, so the toolbar can ask
    // for one page more or less without looking. The update is needed after a zoom: a scroll value
    // that stays the same causes no repaint.
    void showPage(int index) {
        verticalScrollBar()->setValue(std::clamp(index, 0, m_layout.pageCount() - 1) *
                                      (pageHeight() + kGap));
        viewport()->update();
    }
    int pagesDrawn() const { return m_drawn; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // The fit waits until the viewport has a usable width. Later resizes keep the zoom and
        // only adjust the bars.
        if (!m_fitted && viewport()->width() > 4 * kGap) {
            m_fitted = true; // the first time: the page as wide as the window
            fitWidth();
        }
        updateBars();
    }
    void scrollContentsBy(int, int) override { viewport()->update(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), QColor(128, 128, 128));
        const int step = pageHeight() + kGap;
        const int top = verticalScrollBar()->value();
        // Centred when the page is narrower than the viewport, otherwise one gap from the edge and
        // moved by the horizontal bar.
        const int left = std::max(kGap, (viewport()->width() - pageWidth()) / 2) -
                         horizontalScrollBar()->value();
        // Starting at the page that reaches the top edge keeps a repaint as cheap in a long report
        // as in a short one. With a step of 1138 and top at 1138, (1138 - 16) / 1138 gives page 0,
        // which ends right at the edge; page 1 follows 16 pixels down.
        const int first = std::max(0, (top - kGap) / step);
        for (int i = first; i < m_layout.pageCount(); ++i) {
            const int y = kGap + i * step - top;
            if (y > viewport()->height())
                break;
            const QRect page(left, y, pageWidth(), pageHeight());
            p.fillRect(page.translated(3, 3), QColor(80, 80, 80));
            p.drawImage(page.topLeft(), image(i));
        }
    }

private:
    // The content is one gap plus a step per page, so a gap follows the last page too. Must run
    // after each change of scale or viewport size, or the bars would stop short or run past the
    // end.
    void updateBars() {
        const int step = pageHeight() + kGap;
        verticalScrollBar()->setRange(
            0, std::max(0, kGap + m_layout.pageCount() * step - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        horizontalScrollBar()->setRange(0,
                                        std::max(0, pageWidth() + 2 * kGap - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
    }

    // A hit does not move the page within the queue, so the page painted longest ago is dropped,
    // even if it was shown just now. The reference holds only until a later call or setScale()
    // drops the image: draw it at once.
    const QImage& image(int index) {
        for (const auto& [page, picture] : m_kept)
            if (page == index)
                return picture;
        const qreal ratio = devicePixelRatioF();
        // The image is sized in device pixels, but once its ratio is set, painting counts in
        // logical ones. At a ratio of 2, a page of 793 by 1122 takes 1586 by 2244 pixels and keeps
        // its coordinates.
        QImage picture(QSize(pageWidth(), pageHeight()) * ratio, QImage::Format_RGB32);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // From pixels per mm to pixels per inch: the starting scale of 96 / 25.4 gives 96.
        const double dpi = m_scale * 25.4;
        ReportPainter::paint(painter, m_layout.page(index), dpi, dpi);
        // The painter must let go of the image before it is moved into the queue.
        painter.end();
        ++m_drawn;
        m_kept.emplace_back(index, std::move(picture));
        if (m_kept.size() > size_t(kKept))
            m_kept.pop_front();
        return m_kept.back().second;
    }

    const PageSource& m_layout;
    double m_scale = 96 / 25.4;
    std::deque<std::pair<int, QImage>> m_kept;
    // Counts paintings, not different pages: a page painted again after a zoom or after being
    // dropped counts again.
    int m_drawn = 0;
    bool m_fitted = false;
};

bool PrintReport(QPrinter& printer, const PageSource& layout,
                 const std::function<bool(int, int)>& progress) {
    printer.setFullPage(true);
    printer.setPageLayout(ReportPainter::pageLayout(layout.reportTemplate()));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const int pages = layout.pageCount();
    for (int i = 0; i < pages; ++i) {
        // Asked before each page with the number already finished, so it sees 0 to pages - 1 and
        // never the full count.
        if (progress && !progress(i, pages)) {
            printer.abort();
            return false;
        }
        // begin() has already opened the first page; a call for page 0 would leave a blank sheet
        // in front.
        if (i > 0 && !printer.newPage())
            return false;
        ReportPainter::paint(painter, layout.page(i), printer.resolution(), printer.resolution());
    }
    painter.end();
    return true;
}

// Fields are initialised in their order of declaration, so m_report already holds the moved
// pointer when the layout is built from it. Declaring m_layout first would dereference null.
ReportPreview::ReportPreview(std::shared_ptr<const Report> report, Dialogs& dialogs,
                             FileOpener& opener, const QString& pdfDirectory, QWidget* parent)
    : QDialog(parent), m_report(std::move(report)),
      m_layout(std::make_unique<ReportLayout>(*m_report)), m_dialogs(dialogs), m_opener(opener),
      m_pdfDirectory(pdfDirectory) {
    m_pages = m_layout.get();
    build();
}

ReportPreview::ReportPreview(std::shared_ptr<const ReportBook> book, Dialogs& dialogs,
                             FileOpener& opener, const QString& pdfDirectory, QWidget* parent)
    : QDialog(parent), m_book(std::move(book)), m_bookLayout(std::make_unique<BookLayout>(*m_book)),
      m_dialogs(dialogs), m_opener(opener), m_pdfDirectory(pdfDirectory) {
    // Set before build(), which reads the template's name from it and hands it to the view.
    m_pages = m_bookLayout.get();
    build();
}

void ReportPreview::build() {
    setObjectName(QStringLiteral("ReportPreview"));
    const QString name = m_pages->reportTemplate().name;
    setWindowTitle(name.isEmpty() ? QStringLiteral("打印预览")
                                  : name + QStringLiteral(" - 打印预览"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("工具条"));
    m_view = new PageView(*m_pages, this);
    // The caption doubles as the object name, so a changed caption also changes the name the
    // action is found by.
    auto action = [&](const QString& text, auto slot) {
        QAction* a = bar->addAction(text);
        a->setObjectName(text);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_print = action(QStringLiteral("打印..."), [this] { print(); });
    m_pdf = action(QStringLiteral("导出PDF..."), [this] { choosePdf(); });
    bar->addSeparator();
    action(QStringLiteral("首页"), [this] { m_view->showPage(0); });
    action(QStringLiteral("上一页"), [this] { m_view->showPage(m_view->currentPage() - 1); });
    action(QStringLiteral("下一页"), [this] { m_view->showPage(m_view->currentPage() + 1); });
    action(QStringLiteral("末页"), [this] { m_view->showPage(m_pages->pageCount() - 1); });
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("页码"));
    m_pageLabel->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(m_pageLabel);
    bar->addSeparator();
    action(QStringLiteral("放大"), [this] { m_view->setScale(m_view->scale() * 1.25); });
    action(QStringLiteral("缩小"), [this] { m_view->setScale(m_view->scale() / 1.25); });
    action(QStringLiteral("适合宽度"), [this] { m_view->fitWidth(); });

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(bar);
    box->addWidget(m_view, 1);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ReportPreview::updatePageLabel);
    // valueChanged does not fire for the value the bar starts with, so the first text is set here.
    updatePageLabel();
    // on a small screen its scroll bars and page steps stay in sight
    TextFit::fitToScreen(*this, QSize(1000, 760));
}

// Defined here because the header only declares the layout classes, and unique_ptr needs the
// complete types to delete them.
ReportPreview::~ReportPreview() = default;

int ReportPreview::currentPage() const {
    return m_view->currentPage();
}

int ReportPreview::pagesDrawn() const {
    return m_view->pagesDrawn();
}

void ReportPreview::updatePageLabel() {
    m_pageLabel->setText(QStringLiteral("第 %1 页 / 共 %2 页")
                             .arg(m_view->currentPage() + 1)
                             .arg(m_pages->pageCount()));
}

// The work runs to its end inside this call, so the callback may refer to the local window. The
// call for page 0 always updates it; later ones answer true without looking until 40 ms have
// passed, so a cancel takes effect at the next update. The result is the work's own.
bool ReportPreview::withProgress(
    const QString& text, const std::function<bool(const std::function<bool(int, int)>&)>& work) {
    QProgressDialog progress(text, QStringLiteral("取消"), 0, m_pages->pageCount(), this);
    progress.setObjectName(QStringLiteral("进度"));
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // the window is kept answering every few pages, not after each: a page
    // takes a millisecond or two, an update of the window about as long
    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    const bool done = work([&](int page, int pages) {
        if (page > 0 && page < pages && sinceUpdate.elapsed() < kProgressMs)
            return true;
        sinceUpdate.restart();
        progress.setValue(page);
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.reset();
    return done;
}

void ReportPreview::print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(ReportPainter::pageLayout(m_report->reportTemplate()));
    printer.setDocName(m_report->reportTemplate().name);
    QPrintDialog dialog(&printer, this);
    if (m_dialogs.runModal(dialog) != QDialog::Accepted)
        return;
    withProgress(QStringLiteral("正在打印，请稍候……"),
                 [&](const auto& progress) { return PrintReport(printer, *m_pages, progress); });
}

void ReportPreview::choosePdf() {
    const QString name = m_report->reportTemplate().name;
    const QString suggested =
        QDir(m_pdfDirectory)
            .filePath((name.isEmpty() ? QStringLiteral("报表") : name) + QStringLiteral(".pdf"));
    QString path = m_dialogs.saveFile(this, QStringLiteral("导出PDF"), suggested,
                                      QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty())
        return;
    // A name ending in ".PDF" stays as typed, while "report" becomes "report.pdf".
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (exportPdf(path))
        ReportCommands::openWritten(this, m_dialogs, m_opener, path);
}

bool ReportPreview::exportPdf(const QString& path) {
    QString error;
    bool cancelled = false;
    // An empty error text means success. The result of withProgress() is not needed, as error and
    // cancelled tell the outcome.
    withProgress(QStringLiteral("正在生成PDF，请稍候……"), [&](const auto& progress) {
        error = ReportPainter::writePdf(*m_pages, path, progress, &cancelled);
        return error.isEmpty();
    });
    // Looked at before the error, so that cancelling shows no message whatever text came back.
    if (cancelled)
        return false;
    if (!error.isEmpty()) {
        m_dialogs.message(this, error);
        return false;
    }
    return true;
}

} // namespace velmora
