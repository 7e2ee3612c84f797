#pragma once

#include "core/reports/ReportLayout.h"

#include <memory>
#include <vector>

namespace velmora {

class Report;

// Several reports of one template kind shown, printed and written as one:
// the notices of a batch, one report per unit. Each report keeps its own
// page numbers ("第 1 页 共 2 页" within its unit).
class ReportBook {
public:
    void add(std::shared_ptr<const Report> report) { m_reports.push_back(std::move(report)); }
    const std::vector<std::shared_ptr<const Report>>& reports() const { return m_reports; }
    bool empty() const { return m_reports.empty(); }

private:
    std::vector<std::shared_ptr<const Report>> m_reports;
};

// The pages of a book: every report laid out, its pages after those of the
// report before it. The paper is the first report's.
class BookLayout : public PageSource {
public:
    explicit BookLayout(const ReportBook& book);

    const ReportTemplate& reportTemplate() const override;
    QSizeF pageSize() const override;
    int pageCount() const override { return m_pageCount; }
    LaidPage page(int index) const override;
    // The report page `index` belongs to, and its first page in the book.
    int reportOf(int index) const;
    int firstPageOf(int report) const { return m_firsts[size_t(report)]; }

private:
    std::vector<std::unique_ptr<ReportLayout>> m_layouts;
    std::vector<int> m_firsts;
    int m_pageCount = 0;
    ReportTemplate m_empty;
};

} // namespace velmora
