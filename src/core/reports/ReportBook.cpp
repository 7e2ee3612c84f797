/*
 * Joins the pages of several reports into one sequence, recording each report's first page so that
 * a book page can be passed to the right layout.
 */
#include "core/reports/ReportBook.h"

#include "core/reports/Report.h"

#include <algorithm>

namespace velmora {

BookLayout::BookLayout(const ReportBook& book) {
    for (const auto& report : book.reports()) {
        m_firsts.push_back(m_pageCount);
        // The layout keeps a reference to the report, which must therefore outlive it.
        m_layouts.push_back(std::make_unique<ReportLayout>(*report));
        m_pageCount += m_layouts.back()->pageCount();
    }
}

const ReportTemplate& BookLayout::reportTemplate() const {
    return m_layouts.empty() ? m_empty : m_layouts.front()->reportTemplate();
}

QSizeF BookLayout::pageSize() const {
    return m_layouts.empty() ? QSizeF(210, 297) : m_layouts.front()->pageSize();
}

int BookLayout::reportOf(int index) const {
    // Finds the first report starting after `index`, then steps back one: with firsts 0, 3, 5,
    // index 4 gives report 1, whose own page is 4 - 3 = 1.
    const auto at = std::upper_bound(m_firsts.begin(), m_firsts.end(), index);
    return std::max(0, int(at - m_firsts.begin()) - 1);
}

LaidPage BookLayout::page(int index) const {
    if (index < 0 || index >= m_pageCount)
        return {};
    const int report = reportOf(index);
    return m_layouts[size_t(report)]->page(index - m_firsts[size_t(report)]);
}

} // namespace velmora
