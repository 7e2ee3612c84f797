#include "core/reports/ReportWorkbook.h"

#include "core/ledger/Formats.h"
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
        // Steps right while the next edge is at most kSnap beyond x, so a box starting just short
        // of an edge counts as starting on it. A place past the last edge falls in the last
        // column.
        auto column = [&](qreal x) {
            int c = 0;
            while (c + 1 < columns && xs[size_t(c) + 1] <= x + kSnap)
                ++c;
            return c;
        };
        const int first = column(left);
        // column() adds kSnap again, so only the 0.001 remains: a box ending exactly on an edge
        // stays out of the next column. With edges 0, 20, 50, a box from 0 to 20 gives {0, 0} and
        // one from 0 to 50 gives {0, 1}.
        const int last = std::max(first, column(right - kSnap - 0.001));
        return {first, std::min(last, columns - 1)};
    }
};

// The first of several close edges is the one kept. The list stays in the order of arrival, so the
// caller must sort it before span() is used.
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
        // Only line breaks in the text count, not lines added by wrapping. Three lines make the
        // row 45 points high.
        int lines = 1;
        for (const MemoBox* m : line)
            lines = std::max(lines, lineCount(Report::shownText(*m)));
        if (lines > 1)
            book.setRowHeight(row, lines * kPointsPerLine);
        int freeFrom = 0;
        for (const MemoBox* m : line) {
            const QString text = Report::shownText(*m);
            auto [first, last] = edges.span(m->box.left(), m->box.right());
            // Keeps boxes of one row from sharing a cell, which relies on the order from left to
            // right. Two boxes that both span columns 0 to 1 end up in 0 to 1 and in 2.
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

// A grid cell as the kind its column's format gives: an amount, a whole
// number or a date as a number of that kind when its text is one, else
// (and in a text column) the text as it is.
void writeCell(WorkbookWriter& book, int row, int column, GridColumn::Format format,
               QStringView text, int style = WorkbookWriter::Plain) {
    // an empty plain cell says nothing: it is left out
    if (text.isEmpty() && style == WorkbookWriter::Plain)
        return;
    switch (format) {
    case GridColumn::Format::Text:
        break;
    case GridColumn::Format::Amount:
        if (const std::optional<Money> amount = ExactAmount(text)) {
            book.amount(row, column, *amount, style);
            return;
        }
        break;
    case GridColumn::Format::Whole: {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (ok && !text.startsWith(u'+') && !text.front().isSpace()) {
            book.whole(row, column, value, style);
            return;
        }
        break;
    }
    case GridColumn::Format::Date:
        // only a day as the program shows one, never a text that reads as one
        if (const QDate day = StoredDay(text); day.isValid() && FormatDate(day) == text) {
            book.date(row, column, day, style);
            return;
        }
        break;
    }
    book.text(row, column, text, style);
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
        std::vector<GridColumn::Format> formats;
        for (const GridColumn& c : g.columns)
            formats.push_back(c.format);
        for (int r = 0; r < rows.rowCount(); ++r, ++row)
            for (int c = 0; c < columns; ++c)
                writeCell(book, row, c, formats[size_t(c)], rows.cell(r, c));
        if (g.total) {
            // the sums are amounts, the label a text
            for (int c = 0; c < columns; ++c) {
                const bool sum = g.total->sumFields.contains(g.columns[size_t(c)].field) &&
                                 c != g.total->labelColumn;
                writeCell(book, row, c, sum ? GridColumn::Format::Amount : GridColumn::Format::Text,
                          report.totals().value(c), WorkbookWriter::Bold);
            }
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
    book.setPrinting(t.landscape, t.paper.width(), t.paper.height());
    int headerRow = -1;
    writeReport(book, edges, report, 0, &headerRow);
    if (headerRow >= 0)
        book.setRepeatedRows(headerRow, headerRow);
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
    book.setPrinting(t.landscape, t.paper.width(), t.paper.height());
    int row = 0;
    for (const auto& report : reports.reports()) {
        int headerRow = -1;
        row = writeReport(book, edges, *report, row, &headerRow) + 1;
    }
    return book.finish(beforePlace);
}

} // namespace velmora::ReportWorkbook
