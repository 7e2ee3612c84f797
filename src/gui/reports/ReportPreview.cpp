#include "gui/reports/ReportPreview.h"

#include "core/reports/Report.h"
#include "core/reports/ReportLayout.h"
#include "core/reports/ReportPainter.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QToolBar>

namespace velmora {

void PrintReport(QPrinter& printer, const ReportLayout& layout) {
    printer.setFullPage(true);
    printer.setPageLayout(ReportPainter::pageLayout(layout.reportTemplate()));
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    for (int i = 0; i < layout.pageCount(); ++i) {
        if (i > 0 && !printer.newPage())
            break;
        ReportPainter::paint(painter, layout.page(i), printer.resolution(), printer.resolution());
    }
    painter.end();
}

ReportPreview::ReportPreview(std::shared_ptr<const Report> report, Dialogs& dialogs,
                             FileOpener& opener, const QString& pdfDirectory, QWidget* parent)
    : QPrintPreviewDialog(parent), m_report(std::move(report)),
      m_layout(std::make_unique<ReportLayout>(*m_report)), m_dialogs(dialogs), m_opener(opener),
      m_pdfDirectory(pdfDirectory) {
    setObjectName(QStringLiteral("ReportPreview"));
    const QString name = m_report->reportTemplate().name;
    setWindowTitle(name.isEmpty() ? QStringLiteral("打印预览")
                                  : name + QStringLiteral(" - 打印预览"));
    printer()->setFullPage(true);
    printer()->setPageLayout(ReportPainter::pageLayout(m_report->reportTemplate()));
    printer()->setDocName(name);
    connect(this, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* p) { PrintReport(*p, *m_layout); });

    m_pdf = new QAction(QStringLiteral("导出PDF"), this);
    m_pdf->setObjectName(QStringLiteral("导出PDF"));
    m_pdf->setToolTip(QStringLiteral("把报表保存为PDF文件"));
    if (auto* bar = findChild<QToolBar*>()) {
        bar->addAction(m_pdf);
    }
    connect(m_pdf, &QAction::triggered, this, &ReportPreview::choosePdf);
    resize(1000, 760);
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::choosePdf() {
    const QString name = m_report->reportTemplate().name;
    const QString suggested =
        QDir(m_pdfDirectory)
            .filePath((name.isEmpty() ? QStringLiteral("报表") : name) + QStringLiteral(".pdf"));
    QString path = m_dialogs.saveFile(this, QStringLiteral("导出PDF"), suggested,
                                      QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (exportPdf(path))
        m_opener.open(path);
}

bool ReportPreview::exportPdf(const QString& path) {
    QProgressDialog progress(QStringLiteral("正在生成PDF，请稍候……"), QStringLiteral("取消"), 0,
                             m_layout->pageCount(), this);
    progress.setObjectName(QStringLiteral("PdfProgress"));
    progress.setWindowTitle(QStringLiteral("导出PDF"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    bool cancelled = false;
    const QString error = ReportPainter::writePdf(
        *m_layout, path,
        [&progress](int done, int) {
            progress.setValue(done);
            QApplication::processEvents();
            return !progress.wasCanceled();
        },
        &cancelled);
    progress.reset();
    if (cancelled)
        return false;
    if (!error.isEmpty()) {
        m_dialogs.message(this, error);
        return false;
    }
    return true;
}

} // namespace velmora
