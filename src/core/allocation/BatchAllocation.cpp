/*
 * Builds a batch of allocations from a worksheet or from chosen indicators, ties each line to an
 * indicator, checks the batch and writes it with one call. Lines come from readSheet or
 * fromIndicators; match ties the sheet's lines, and choose settles those left ambiguous. review
 * replays the lines in order against the balances they hold, without reading the ledger, so reread
 * and rereadAll exist to bring those balances up to date. commit runs review itself and writes
 * only when no line is marked. The state travels in the vector of lines, which the caller keeps
 * between calls.
 */
#include "core/allocation/BatchAllocation.h"

#include "core/allocation/AllocationCommit.h"

#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"
#include "core/db/SubRecordRule.h"
#include "core/db/ValueText.h"
#include "core/import/ExcelImport.h"
#include "core/import/Workbook.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace velmora::BatchAllocation {

const QString kUnmatched = QStringLiteral("未匹配");

namespace {

// The columns the header row names, by their position; -1 when absent.
struct SheetColumns {
    int unit = -1, project = -1, indicator = -1, amount = -1, remark = -1, content = -1;
};

// Finds each known column by comparing trimmed header texts without regard to case, so "指标id" also
// counts. When a name appears twice the leftmost column wins, because an index once set is not
// replaced. Unknown headers are ignored.
SheetColumns columnsOf(const SheetRow& header) {
    SheetColumns out;
    const std::pair<const char16_t*, int*> names[] = {
        {u"单位名称", &out.unit}, {u"项目名称", &out.project}, {u"指标ID", &out.indicator},
        {u"金额", &out.amount},   {u"备注", &out.remark},      {u"内容", &out.content}};
    for (int k = 0; k < int(header.cells.size()); ++k) {
        const QString text = header.cells[size_t(k)].trimmed();
        for (const auto& [name, at] : names)
            if (*at < 0 && text.compare(QString::fromUtf16(name), Qt::CaseInsensitive) == 0)
                *at = k;
    }
    return out;
}

QString cellAt(const SheetRow& row, int column) {
    // A column of -1 reads as empty text, so optional columns need no test at the call. Otherwise
    // the index comes from the header row, and each data row must have at least as many cells as
    // that index needs.
    return column < 0 ? QString() : row.cells[size_t(column)].trimmed();
}

// Sets the three members together to keep the rule that a matched line has its indicator and no
// candidates. `indicator` should not refer into line.candidates, which is cleared here; see
// choose.
void matchTo(BatchLine& line, const BatchIndicator& indicator) {
    line.match = BatchLine::Match::Matched;
    line.indicator = indicator;
    line.candidates.clear();
}

} // namespace

// Lists the candidates' ids, as in "不明确（ID 3、8）", so the user can tell which indicators compete.
QString ambiguousMark(const BatchLine& line) {
    QStringList ids;
    for (const BatchIndicator& c : line.candidates)
        ids << QString::number(c.id);
    return QStringLiteral("不明确（ID %1）").arg(ids.join(QStringLiteral("、")));
}

namespace {

// The batch's columns a first row must name; the missing ones, "" when none.
QString missingColumns(const SheetColumns& cols) {
    QStringList missing;
    if (cols.unit < 0)
        missing << QStringLiteral("单位名称");
    // Either column is enough, since match can work by id or by project; only the absence of both
    // is reported.
    if (cols.project < 0 && cols.indicator < 0)
        missing << QStringLiteral("项目名称或指标ID");
    if (cols.amount < 0)
        missing << QStringLiteral("金额");
    return missing.join(QStringLiteral("、"));
}

// Why the sheet `name` gives the batch no rows.
QString whyNoRows(const QString& name, const SheetContent& content) {
    // The cases go from the least content to the most. The last message is right only for a sheet
    // that readSheet has already turned down: with the columns present, a header without data rows
    // is the one reason left.
    const SheetRows& rows = content.rows;
    if (rows.empty())
        return content.drawings
                   ? QStringLiteral("工作表“%1”中只有图片、图表或图形，没有单元格数据。").arg(name)
                   : QStringLiteral("工作表“%1”是空表，没有任何内容。").arg(name);
    if (const QString missing = missingColumns(columnsOf(rows.front())); !missing.isEmpty())
        return QStringLiteral("工作表“%1”的第一行缺少列：%2。").arg(name, missing);
    return QStringLiteral("工作表“%1”只有一行列名，下面没有数据行。").arg(name);
}

} // namespace

BatchSheet readSheet(const QString& path) {
    BatchSheet out;
    auto book = openWorkbook(path);
    const QStringList names = book->sheetNames();
    if (names.isEmpty()) {
        out.problem = QStringLiteral("工作簿中没有工作表。");
        return out;
    }
    // the first sheet whose first row names the batch's columns and has rows
    // under it (an empty or other first sheet is passed over); the first few
    // dozen are looked at
    std::optional<SheetRows> rows;
    QString firstProblem;
    // Looks at no more than 40 sheets, and stops at the first that fits, so later sheets are not
    // read.
    for (int k = 0; k < names.size() && k < 40; ++k) {
        SheetContent content = book->readSheetContent(k);
        // The size test comes first because front() needs a row to exist; more than one row means
        // at least one data row under the header.
        if (content.rows.size() > 1 && missingColumns(columnsOf(content.rows.front())).isEmpty()) {
            out.sheet = names[k];
            rows = std::move(content.rows);
            break;
        }
        // Only the first sheet's reason is kept. If no sheet fits, the message explains that one
        // and lists the names of the sheets.
        if (k == 0)
            firstProblem = whyNoRows(names[k], content);
    }
    if (!rows) {
        out.problem = firstProblem + QLatin1Char('\n') + ExcelImport::sheetList(names) +
                      QStringLiteral("\n批量下达的第一行须有列名：单位名称、项目名称或指标ID、金额"
                                     "（备注、内容可选）。");
        return out;
    }
    const SheetColumns cols = columnsOf(rows->front());
    // Starts at 1 to skip the header. Nothing is rejected here: a line with missing or unreadable
    // values is still added, so that match and review can mark it in its place. sheetRow keeps the
    // row's own number, which need not equal k.
    for (size_t k = 1; k < rows->size(); ++k) {
        const SheetRow& row = (*rows)[k];
        BatchLine line;
        line.sheetRow = row.number;
        line.unit = cellAt(row, cols.unit);
        line.project = cellAt(row, cols.project);
        line.indicatorText = cellAt(row, cols.indicator);
        line.amount = Money::parse(cellAt(row, cols.amount));
        line.remark = cellAt(row, cols.remark);
        // an empty 内容 cell leaves the indicator's project
        if (const QString content = cellAt(row, cols.content); !content.isEmpty())
            line.content = content;
        out.lines.push_back(std::move(line));
    }
    return out;
}

// Works in two passes: the first collects the ids and projects to look up, the second assigns the
// results, so the store is asked twice in total and not once per line. Earlier matches and choices
// are discarded, as each line starts again from Unmatched.
void match(Connection& c, std::vector<BatchLine>& lines) {
    std::vector<qint64> ids;
    QStringList projects;
    QSet<QString> seen;
    for (const BatchLine& line : lines) {
        // An id text takes precedence over the project. If it cannot be read or no indicator has
        // it, the line stays unmatched and its project is not tried, which keeps a mistyped id
        // from landing on another indicator.
        if (!line.indicatorText.isEmpty()) {
            if (const auto id = parseId(line.indicatorText))
                ids.push_back(*id);
        } else if (!line.project.isEmpty() && !seen.contains(line.project)) {
            seen.insert(line.project);
            projects << line.project;
        }
    }
    QHash<qint64, BatchIndicator> byId;
    for (const BatchIndicator& i : BatchStore::byIds(c, ids))
        byId.insert(i.id, i);
    // Several indicators may share a project name, so each name maps to a list.
    QHash<QString, std::vector<BatchIndicator>> byProject;
    for (const BatchIndicator& i : BatchStore::byProjects(c, projects))
        byProject[i.project].push_back(i);
    for (BatchLine& line : lines) {
        line.match = BatchLine::Match::Unmatched;
        line.candidates.clear();
        if (!line.indicatorText.isEmpty()) {
            const auto id = parseId(line.indicatorText);
            if (id && byId.contains(*id))
                matchTo(line, byId.value(*id));
            continue;
        }
        std::vector<BatchIndicator> found = byProject.value(line.project);
        // The unit is used only to break a tie. Three indicators of one project, one of them in
        // the line's unit, give a match; two in that unit leave those two as candidates. A single
        // indicator is matched even when its unit differs from the line's.
        if (found.size() > 1) {
            std::vector<BatchIndicator> ofUnit;
            for (const BatchIndicator& i : found)
                if (i.unit == line.unit)
                    ofUnit.push_back(i);
            // a unit that narrows to nothing leaves every candidate
            if (!ofUnit.empty())
                found = std::move(ofUnit);
        }
        if (found.size() == 1) {
            matchTo(line, found.front());
        } else if (found.size() > 1) {
            line.match = BatchLine::Match::Ambiguous;
            line.candidates = std::move(found);
        }
    }
}

// Keeps the order of `ids`, and a repeated id gives a line each time. Setting indicatorText makes
// a later match find the same indicator by id instead of by project.
std::vector<BatchLine> fromIndicators(Connection& c, const std::vector<qint64>& ids) {
    QHash<qint64, BatchIndicator> byId;
    for (const BatchIndicator& i : BatchStore::byIds(c, ids))
        byId.insert(i.id, i);
    std::vector<BatchLine> out;
    for (qint64 id : ids) {
        if (!byId.contains(id))
            continue; // deleted since the ledger showed it
        BatchLine line;
        line.indicatorText = QString::number(id);
        matchTo(line, byId.value(id));
        line.unit = line.indicator.unit;
        line.project = line.indicator.project;
        out.push_back(std::move(line));
    }
    return out;
}

bool choose(BatchLine& line, qint64 indicatorId) {
    for (const BatchIndicator& c : line.candidates)
        if (c.id == indicatorId) {
            // The copy is taken because c refers into line.candidates, which matchTo clears. The
            // return right after it matters too, since the loop could not go on over the cleared
            // vector.
            const BatchIndicator chosen = c;
            matchTo(line, chosen);
            return true;
        }
    return false;
}

// Gives one mark and one balance per line, in the order of the lines. The tests run from identity
// to amount and the first that applies sets the mark. A line marked before the balance test
// charges nothing and does not count in the total.
BatchReview review(const std::vector<BatchLine>& lines) {
    BatchReview out;
    // what each indicator holds as the rows go, its own rows and its
    // sub-records' charging it
    QHash<qint64, Money> running;
    // Starts an indicator at its stored balance on first use and returns the running one
    // afterwards. The reference lasts only until the next insertion into `running`, which may move
    // the entries.
    const auto balanceOf = [&running](qint64 id, Money stored) -> Money& {
        auto it = running.find(id);
        if (it == running.end())
            it = running.insert(id, stored);
        return *it;
    };
    // the parents' stored balances, as one of the lines shows them
    QHash<qint64, Money> stored;
    for (const BatchLine& line : lines)
        if (line.match == BatchLine::Match::Matched)
            stored.insert(line.indicator.id, line.indicator.balance);
    for (const BatchLine& line : lines) {
        QString mark;
        if (line.match == BatchLine::Match::Ambiguous) {
            mark = ambiguousMark(line);
        } else if (line.match == BatchLine::Match::Unmatched) {
            mark = kUnmatched;
        } else if (!SubRecordRule::movesByItself(line.indicator.subCount)) {
            mark = QStringLiteral("有下级指标");
        } else if (!line.amount) {
            mark = QStringLiteral("金额为空");
        } else if (line.amount->exceedsLimit()) {
            mark = QStringLiteral("金额太大");
        } else if (*line.amount <= Money()) {
            mark = line.amount->isZero() ? QStringLiteral("金额为零") : QStringLiteral("金额为负");
        } else {
            Money& own = balanceOf(line.indicator.id, line.indicator.balance);
            // Lines on one indicator use up its balance together. With a balance of 100 and lines
            // of 60 and 50, the first leaves 40 and the second is marked.
            if (*line.amount > own)
                mark = QStringLiteral("超出结余");
            // The amount is taken off even when it does not fit, so the running balance goes to
            // -10 in that example and shows how far the lines overshoot. This is done before the
            // parent is looked up, because that may insert and invalidate `own`.
            own -= *line.amount;
            const qint64 parent = line.indicator.parentMarker;
            // A parent is charged only when some line is matched to it; otherwise its balance is
            // not known here and no line shows it.
            if (parent > 0 && stored.contains(parent))
                balanceOf(parent, stored.value(parent)) -= *line.amount;
            out.total += *line.amount;
        }
        if (!mark.isEmpty())
            ++out.marked;
        out.marks << mark;
    }
    // A separate pass, because the balances are final only after the last line. Lines on the same
    // indicator therefore show the same figure, -10 on both above. A matched line that charged
    // nothing falls back to its stored balance.
    for (const BatchLine& line : lines)
        out.balanceAfter.push_back(line.match == BatchLine::Match::Matched
                                       ? running.value(line.indicator.id, line.indicator.balance)
                                       : Money());
    return out;
}

// Takes each balance as the line holds it and subtracts nothing. For figures that include a
// finished write, the lines must have been read again first; running review on them would charge
// the amounts twice. The marks are empty but still one per line, so indexes agree with the lines.
BatchReview stored(const std::vector<BatchLine>& lines) {
    BatchReview out;
    for (const BatchLine& line : lines) {
        const bool matched = line.match == BatchLine::Match::Matched;
        out.balanceAfter.push_back(matched ? line.indicator.balance : Money());
        out.marks << QString();
        if (matched && line.amount)
            out.total += *line.amount;
    }
    return out;
}

namespace {

// The indicators the lines hold, as matches or candidates.
std::vector<qint64> heldIds(const std::vector<BatchLine>& lines) {
    std::vector<qint64> ids;
    for (const BatchLine& line : lines) {
        if (line.match == BatchLine::Match::Matched)
            ids.push_back(line.indicator.id);
        for (const BatchIndicator& i : line.candidates)
            ids.push_back(i.id);
    }
    return ids;
}

// Refreshes the lines' copies of the given indicators in place. `read` says whether the ledger was
// asked at all; `matches` says that more than a balance changed, such as a lost indicator, another
// unit, project or parent, or any touched candidate.
BatchReread rereadIds(Connection& c, std::vector<BatchLine>& lines, std::vector<qint64> ids) {
    BatchReread out;
    // Sorting is needed twice over: std::unique removes only neighbouring duplicates, and `wanted`
    // uses a binary search.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty())
        return out;
    QHash<qint64, BatchIndicator> fresh;
    for (const BatchIndicator& i : BatchStore::byIds(c, ids))
        fresh.insert(i.id, i);
    out.read = true;
    const auto wanted = [&ids](qint64 id) {
        return std::binary_search(ids.begin(), ids.end(), id);
    };
    // a changed indicator as it is now; false when it is gone
    const auto update = [&](BatchIndicator& held) {
        const auto it = fresh.constFind(held.id);
        if (it == fresh.constEnd())
            return false;
        // Must compare before `held` is overwritten below, or the change could no longer be seen.
        if (it->unit != held.unit || it->project != held.project ||
            it->parentMarker != held.parentMarker)
            out.matches = true;
        held = *it;
        return true;
    };
    for (BatchLine& line : lines) {
        if (line.match == BatchLine::Match::Matched) {
            if (wanted(line.indicator.id) && !update(line.indicator)) {
                line.match = BatchLine::Match::Unmatched;
                out.matches = true;
            }
        } else if (line.match == BatchLine::Match::Ambiguous) {
            // the choosers show the candidates' balances
            std::vector<BatchIndicator> kept;
            for (BatchIndicator& i : line.candidates) {
                if (wanted(i.id))
                    out.matches = true;
                // A candidate outside `ids` is kept untouched, as the short circuit skips update;
                // one inside is refreshed, or dropped when gone.
                if (!wanted(i.id) || update(i))
                    kept.push_back(i);
            }
            // A line left with a single candidate stays Ambiguous and still has to be chosen; only
            // an empty list turns it into Unmatched.
            line.candidates = std::move(kept);
            if (line.candidates.empty())
                line.match = BatchLine::Match::Unmatched;
        }
    }
    return out;
}

} // namespace

BatchReread reread(Connection& c, std::vector<BatchLine>& lines,
                   const std::vector<qint64>& changed) {
    const QSet<qint64> changedIds(changed.begin(), changed.end());
    std::vector<qint64> ids = heldIds(lines);
    // Narrows to the changed indicators the lines really hold, so a change elsewhere in the ledger
    // costs no query.
    std::erase_if(ids, [&changedIds](qint64 id) { return !changedIds.contains(id); });
    return rereadIds(c, lines, std::move(ids));
}

BatchReread rereadAll(Connection& c, std::vector<BatchLine>& lines) {
    return rereadIds(c, lines, heldIds(lines));
}

namespace {

QString widthProblem(const AllocationFields& f) {
    return AllocationCommit::widthProblem(f.documentNumber, f.unit, f.subjectName, f.subjectCode,
                                          f.operatorName);
}

WriteOutcome refused(const QString& message) {
    return WriteOutcome::refusedWith(message);
}

} // namespace

WriteOutcome commit(Connection& c, const AppState& state, const Clock& clock,
                    const BatchRequest& r) {
    if (r.lines.empty())
        return refused(refusalText(RefusalCode::BatchEmpty));
    // The lines are reviewed again whatever the caller showed before, on the balances they hold
    // now.
    const BatchReview checked = review(r.lines);
    if (checked.marked > 0) {
        // The message gives the count of marked lines but describes only the first one. Since
        // marked is above zero, some mark is not empty and the loop returns.
        for (int k = 0; k < checked.marks.size(); ++k) {
            if (checked.marks[k].isEmpty())
                continue;
            const BatchLine& line = r.lines[size_t(k)];
            return refused(
                QStringLiteral("有 %1 行未能下达，请先处理（修改、选择指标或删除该行）。\n")
                    .arg(checked.marked) +
                LedgerWrites::batchRowPlace(k + 1, line.unit, line.amount.value_or(Money())) +
                checked.marks[k]);
        }
    }
    // True only while the number is exactly what the current prefix, year and offered serial
    // produce. A number edited by hand fails the comparison, is written as typed and leaves the
    // counter alone.
    const bool composed =
        !state.documentOffered.isEmpty() &&
        r.number == DocumentNumber::format(state.documentPrefix, r.year, state.documentOffered);
    // One number per row needs a serial to count on from, which a typed number does not give.
    if (r.perRow && !composed)
        return refused(QStringLiteral("每行一个文号时，文号须由计数生成（编文号）。"));
    if (!r.perRow && r.number.trimmed().isEmpty())
        return refused(QStringLiteral("请填写文号！"));

    BatchWrite w;
    w.perRow = r.perRow;
    w.number = r.number;
    w.prefix = composed ? state.documentPrefix : QString();
    w.offered = composed ? state.documentOffered : QString();
    w.year = r.year;
    w.day = r.day;
    w.user = state.currentUser;
    w.now = clock.now();
    // a composed number is looked for again: another window may have used it
    // since (a ledger with its own counter claims them in the commit itself)
    QStringList serials;
    // Stays empty for a typed number and for a ledger that claims its own; the rows then carry
    // r.number. Otherwise it must hold one serial per line with perRow, or a single one that all
    // lines share, as the index below relies on it.
    if (composed && !LedgerWrites::claimsNumbers(c))
        serials = DocumentNumber::unusedSerials(c, state.documentPrefix, r.year,
                                                wholeNumber(state.documentOffered),
                                                r.perRow ? int(r.lines.size()) : 1);
    for (size_t k = 0; k < r.lines.size(); ++k) {
        const BatchLine& line = r.lines[k];
        AllocationFields f;
        f.documentNumber = serials.isEmpty()
                               ? r.number
                               : DocumentNumber::format(state.documentPrefix, r.year,
                                                        serials[r.perRow ? qsizetype(k) : 0]);
        f.unit = line.unit;
        f.subjectName = line.indicator.subjectName;
        f.content = line.contentText();
        f.remark = line.remark;
        f.amount = line.amount.value_or(Money());
        f.indicatorId = line.indicator.id;
        f.parentMarker = line.indicator.parentMarker;
        f.subjectCode = line.indicator.subjectCode;
        f.operatorName = state.currentUser;
        // The widths are tested with the number each row will really carry, since a later serial
        // may be longer than the one shown. One line that does not fit refuses the whole batch, as
        // nothing has been written yet.
        if (const QString problem = widthProblem(f); !problem.isEmpty())
            return refused(LedgerWrites::batchRowPlace(int(k) + 1, f.unit, f.amount) + problem);
        w.rows.push_back(std::move(f));
    }
    const WriteOutcome written = LedgerWrites::writeBatch(c, w);
    if (!written.done())
        return written;
    WriteOutcome out = written;
    out.message = QStringLiteral("批量下达成功：%1 笔，合计 %2。")
                      .arg(written.allocationIds.size())
                      .arg(FormatAmount(checked.total));
    // Compares only the first number, which is enough to tell whether the batch began at the
    // number shown.
    if (!written.numbers.isEmpty() && written.numbers.first() != r.number)
        out.note = QStringLiteral("文号“%1”已被使用，本次下达的文号为“%2”。")
                       .arg(r.number, written.numbers.first());
    // Leaves config.ini alone for a typed number or a counter kept by the ledger. Past this point
    // `serials` must not be empty, so writeBatch has to report counterKept whenever claimsNumbers
    // held.
    if (written.counterKept || !composed)
        return out;
    // only now that the allocations are stored do their numbers count as used
    if (!DocumentNumber::advanceTo(state, serials.last()))
        out.note =
            QStringLiteral("指标已下达，但文号计数无法写入配置文件“%1”，请检查该文件能否写入。")
                .arg(QDir::toNativeSeparators(state.configPath()));
    return out;
}

} // namespace velmora::BatchAllocation
