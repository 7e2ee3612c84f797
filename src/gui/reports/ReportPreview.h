#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPrinter;

namespace velmora {

class BookLayout;
class Dialogs;
class FileOpener;
class PageSource;
class Report;
class ReportBook;
class ReportLayout;
class PageView;

// The print preview of a report: its pages one below the other as they will
// print, with 打印 (the print dialog, then every page), 导出PDF (the same pages
// into a PDF file, then opened), page steps and zoom. Pages are drawn when
// they come into sight, so the first page of a report of thousands of pages
// shows at once and the preview holds only what is on the screen. The
// report's rows were read before the preview opens; the preview keeps the
// report alive while it is shown.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(std::shared_ptr<const Report> report, Dialogs& dialogs, FileOpener& opener,
                  const QString& pdfDirectory, QWidget* parent = nullptr);
    // The pages of every report of `book`, one after another.
    ReportPreview(std::shared_ptr<const ReportBook> book, Dialogs& dialogs, FileOpener& opener,
                  const QString& pdfDirectory, QWidget* parent = nullptr);
    ~ReportPreview() override;

    QAction* printAction() const { return m_print; }
    QAction* pdfAction() const { return m_pdf; }
    // A single report's layout (not for a book).
    const ReportLayout& layout() const { return *m_layout; }
    // The pages shown, a report's or a book's.
    const PageSource& pages() const { return *m_pages; }
    // The page at the top of the view, from 0; pages drawn so far.
    int currentPage() const;
    int pagesDrawn() const;

    // Writes the PDF to `path` with a progress window that can cancel; false
    // when it failed (the message has been shown) or was cancelled.
    bool exportPdf(const QString& path);

private:
    void build();
    void choosePdf();
    void print();
    void updatePageLabel();
    // Runs `work(progress)` under a progress window; `progress(done, total)`
    // returns false once the user cancelled.
    bool withProgress(const QString& text,
                      const std::function<bool(const std::function<bool(int, int)>&)>& work);

    std::shared_ptr<const Report> m_report;
    std::unique_ptr<ReportLayout> m_layout;
    std::shared_ptr<const ReportBook> m_book;
    std::unique_ptr<BookLayout> m_bookLayout;
    const PageSource* m_pages = nullptr;
    Dialogs& m_dialogs;
    FileOpener& m_opener;
    QString m_pdfDirectory;
    PageView* m_view = nullptr;
    QLabel* m_pageLabel = nullptr;
    QAction* m_print = nullptr;
    QAction* m_pdf = nullptr;
};

// Paints every page of a laid-out report on a printer; `progress(done,
// total)` may cancel by returning false. Returns false when cancelled or the
// printer could not start.
bool PrintReport(QPrinter& printer, const PageSource& layout,
                 const std::function<bool(int, int)>& progress = {});

} // namespace velmora
