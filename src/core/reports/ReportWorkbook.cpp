#include "core/reports/ReportWorkbook.h"

#include "core/reports/Report.h"
#include "core/reports/ReportBook.h"
#include "core/reports/TextBlock.h"
#include "core/reports/WorkbookWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::ReportWorkbook {

namespace {

constexpr qreal kSnap = 1.0;           // mm: edges closer than this are one
constexpr qreal kMmPerCharacter = 2.1; // a sheet column's width unit, roughly
constexpr qreal kPointsPerLine = 15;

struct Edges {
    std::vector<qreal> xs; // column edges, ascending, one more than columns

    // The columns a box from `left` to `right` covers.
    std::pair<int, int> span(qreal left, qreal right) const {
        const int columns = int(xs.size()) - 1;
        auto column = [&](qreal x) {
            int c = 0;
            while (c + 1 < columns && xs[size_t(c) + 1] <= x + kSnap)
                ++c;
            return c;
        };
        const int first = column(left);
        const int last = std::max(first, column(right - kSnap - 0.001));
        return {first, std::min(last, columns - 1)};
    }
};

void addEdge(std::vector<qreal>& xs, qreal x) {
    for (qreal e : xs)
        if (std::fabs(e - x) < kSnap)
            return;
    xs.push_back(x);
}

int lineCount(const QString& text) {
    return int(text.count(QLatin1Char('\n'))) + 1;
}

// Writes the memo boxes of one block, a sheet row for each distinct top;
// returns the next free row.
int writeMemos(WorkbookWriter& book, const Edges& edges, std::vector<const MemoBox*> memos,
               int row) {
    std::stable_sort(memos.begin(), memos.end(), [](const MemoBox* a, const MemoBox* b) {
        return a->box.top() < b->box.top() - kSnap;
    });
    size_t i = 0;
    while (i < memos.size()) {
        const qreal top = memos[i]->box.top();
        std::vector<const MemoBox*> line;
        while (i < memos.size() && memos[i]->box.top() < top + kSnap)
            line.push_back(memos[i++]);
        std::sort(line.begin(), line.end(),
                  [](const MemoBox* a, const MemoBox* b) { return a->box.left() < b->box.left(); });
        int lines = 1;
        for (const MemoBox* m : line)
            lines = std::max(lines, lineCount(Report::shownText(*m)));
        if (lines > 1)
            book.setRowHeight(row, lines * kPointsPerLine);
        int freeFrom = 0;
        for (const MemoBox* m : line) {
            const QString text = Report::shownText(*m);
            auto [first, last] = edges.span(m->box.left(), m->box.right());
            first = std::max(first, freeFrom);
            last = std::max(first, last);
            int style = m->font.bold ? WorkbookWriter::Bold : WorkbookWriter::Plain;
            if (TextBlock::hasLineBreak(text) || m->wrap)
                style |= WorkbookWriter::Wrap;
            if (m->align & Qt::AlignHCenter)
                style |= WorkbookWriter::Centre;
            book.mergedText(row, first, last, text, style);
            freeFrom = last + 1;
        }
        ++row;
    }
    return row;
}

} // namespace

namespace {

// The sheet's columns for the report's template.
Edges edgesOf(const ReportTemplate& t) {
    Edges edges;
    if (t.grid) {
        qreal x = t.grid->x;
        edges.xs.push_back(x);
        for (const GridColumn& c : t.grid->columns)
            edges.xs.push_back(x += c.width);
    } else {
        for (const MemoBox& m : t.memos) {
            addEdge(edges.xs, m.box.left());
            addEdge(edges.xs, m.box.right());
        }
        std::sort(edges.xs.begin(), edges.xs.end());
        if (edges.xs.size() < 2)
            edges.xs = {0, t.printableArea().width()};
    }
    return edges;
}

// One report from sheet row `row` on; the row after it. `headerRow` is set
// to the grid header's row (-1 without a grid).
int writeReport(WorkbookWriter& book, const Edges& edges, const Report& report, int row,
                int* headerRow) {
    const ReportTemplate& t = report.reportTemplate();
    std::vector<const MemoBox*> above, below;
    for (const MemoBox& m : t.memos) {
        if (Report::shownText(m).isEmpty())
            continue;
        (t.grid && m.box.top() >= t.grid->y ? below : above).push_back(&m);
    }
    row = writeMemos(book, edges, above, row);
    *headerRow = -1;
    if (t.grid) {
        const DetailGrid& g = *t.grid;
        const int columns = int(g.columns.size());
        *headerRow = row;
        for (int c = 0; c < columns; ++c)
            book.text(row, c, g.columns[size_t(c)].title,
                      WorkbookWriter::Bold | WorkbookWriter::Centre);
        ++row;
        const TextTable& rows = report.detailRows();
        for (int r = 0; r < rows.rowCount(); ++r, ++row)
            for (int c = 0; c < columns; ++c)
                book.text(row, c, rows.cell(r, c));
        if (g.total) {
            for (int c = 0; c < columns; ++c)
                book.text(row, c, report.totals().value(c), WorkbookWriter::Bold);
            ++row;
        }
    }
    return writeMemos(book, edges, below, row);
}

} // namespace

QString write(const Report& report, const QString& path,
              const std::function<QString()>& beforePlace) {
    const ReportTemplate& t = report.reportTemplate();
    WorkbookWriter book(path);
    const Edges edges = edgesOf(t);
    for (size_t c = 0; c + 1 < edges.xs.size(); ++c)
        book.setColumnWidth(int(c), (edges.xs[c + 1] - edges.xs[c]) / kMmPerCharacter);
    int headerRow = -1;
    writeReport(book, edges, report, 0, &headerRow);
    if (headerRow >= 0)
        book.setPrinting(t.landscape, t.paper.width(), t.paper.height(), headerRow, headerRow);
    else
        book.setPrinting(t.landscape, t.paper.width(), t.paper.height());
    return book.finish(beforePlace);
}

QString writeBook(const ReportBook& reports, const QString& path,
                  const std::function<QString()>& beforePlace) {
    WorkbookWriter book(path);
    if (reports.empty())
        return book.finish(beforePlace);
    const ReportTemplate& t = reports.reports().front()->reportTemplate();
    const Edges edges = edgesOf(t);
    for (size_t c = 0; c + 1 < edges.xs.size(); ++c)
        book.setColumnWidth(int(c), (edges.xs[c + 1] - edges.xs[c]) / kMmPerCharacter);
    int row = 0;
    for (const auto& report : reports.reports()) {
        int headerRow = -1;
        row = writeReport(book, edges, *report, row, &headerRow) + 1;
    }
    book.setPrinting(t.landscape, t.paper.width(), t.paper.height());
    return book.finish(beforePlace);
}

} // namespace velmora::ReportWorkbook
