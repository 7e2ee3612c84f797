#pragma once

#include <QPrintPreviewDialog>
#include <QString>
#include <memory>

class QAction;
class QPrinter;

namespace velmora {

class Dialogs;
class FileOpener;
class Report;
class ReportLayout;

// The print preview of a report: the pages as they will print, with the
// usual print button and, beside it, "导出PDF", which writes the same pages
// into a PDF file (with a progress bar that can cancel) and opens it. The
// report's rows were read before the preview opens; the preview keeps the
// report alive while it is shown.
class ReportPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    ReportPreview(std::shared_ptr<const Report> report, Dialogs& dialogs, FileOpener& opener,
                  const QString& pdfDirectory, QWidget* parent = nullptr);
    ~ReportPreview() override;

    QAction* pdfAction() const { return m_pdf; }
    // Writes the PDF to `path`, with the progress window; false when it failed
    // (the message has been shown) or was cancelled.
    bool exportPdf(const QString& path);
    const ReportLayout& layout() const { return *m_layout; }

private:
    void choosePdf();

    std::shared_ptr<const Report> m_report;
    std::unique_ptr<ReportLayout> m_layout;
    Dialogs& m_dialogs;
    FileOpener& m_opener;
    QString m_pdfDirectory;
    QAction* m_pdf = nullptr;
};

// Paints every page of a laid-out report on a printer (or a PDF printer).
void PrintReport(QPrinter& printer, const ReportLayout& layout);

} // namespace velmora
