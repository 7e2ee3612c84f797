#pragma once

#include "core/db/BatchStore.h"
#include "core/db/LedgerWrites.h"
#include "core/db/WriteOutcome.h"
#include "core/money/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velmora {

struct AppState;
class Clock;
class Connection;

// One row of a batch allocation: the receiving unit, the indicator it comes
// from (as the sheet names it, and as matched), the amount, the remark and
// the content.
struct BatchLine {
    enum class Match { Matched, Ambiguous, Unmatched };

    int sheetRow = 0;               // the worksheet's row number; 0 for a ledger row
    QString unit;                   // 单位名称: the unit the money goes to
    QString project;                // 项目名称 as given
    QString indicatorText;          // 指标ID as given; "" when not
    std::optional<Money> amount;    // nothing while empty or not an amount
    QString remark;                 // 备注
    std::optional<QString> content; // 内容 when given; else the indicator's project

    Match match = Match::Unmatched;
    BatchIndicator indicator;               // Matched
    std::vector<BatchIndicator> candidates; // Ambiguous: the indicators it may mean

    QString contentText() const { return content ? *content : indicator.project; }
};

// What the window shows of a batch before it is saved: per row the
// indicator's balance after the whole batch (the rows from one indicator, and
// those from its sub-records, add up) and the row's mark ("" when it may be
// saved); the total and how many rows are marked.
struct BatchReview {
    std::vector<Money> balanceAfter;
    QStringList marks;
    Money total;
    int marked = 0;
};

// What reading the lines' indicators again found.
struct BatchReread {
    bool read = false;    // one of the lines' indicators was read again
    bool matches = false; // more than balances changed: a line's indicator is
                          // gone, a candidate is, or its unit or project changed
};

// The batch as the window hands it to the commit.
struct BatchRequest {
    std::vector<BatchLine> lines;
    bool perRow = false; // "每行一个文号"; else "整批一个文号"
    QString number;      // the batch's number as shown (composed, or typed)
    int year = 0;        // the composition's year
    QDate day;           // day1 of the allocations
};

// A sheet's rows read for a batch: columns found by the header names of the
// first row; `problem` says what is wrong with the sheet ("" when nothing).
struct BatchSheet {
    std::vector<BatchLine> lines;
    QString sheet;   // the worksheet the rows came from
    QString problem; // why no sheet gave rows: the first one's reason and the sheets
};

// 批量下达: one document allocating from several indicators to many units.
// Every row is an ordinary new allocation; the commit writes all of them or
// none (LedgerWrites::writeBatch).
namespace BatchAllocation {

// The marks a row can carry.
QString ambiguousMark(const BatchLine& line); // "不明确（ID 3、7）"
extern const QString kUnmatched;              // "未匹配"

// The first worksheet of the workbook at `path` whose header row names the
// columns 单位名称, 项目名称 or 指标ID, 金额, 备注 and, optionally, 内容
// (the others are not read) and that has rows under it. When none has, the
// problem says why the first sheet gives none (empty, pictures only, a
// column missing, the names alone) and lists the workbook's sheets.
// WorkbookError when the file cannot be read.
BatchSheet readSheet(const QString& path);

// Matches each line to one indicator: by 指标ID when given (it must exist),
// else by the exact 项目名称, narrowed by 单位名称 = the indicator's unit when
// several indicators carry that project. DbError when the ledger cannot be
// read.
void match(Connection& connection, std::vector<BatchLine>& lines);

// Lines for ledger rows (the indicators `ids`, in that order), each matched
// by construction; the unit is the indicator's, the amount still to be typed.
std::vector<BatchLine> fromIndicators(Connection& connection, const std::vector<qint64>& ids);

// Resolves an ambiguous line to one of its candidates (by id); false when
// it is not one of them.
bool choose(BatchLine& line, qint64 indicatorId);

BatchReview review(const std::vector<BatchLine>& lines);

// What the window shows of a stored batch: per row its indicator's balance as
// last read (after the batch), no marks, the batch's total.
BatchReview stored(const std::vector<BatchLine>& lines);

// The indicators the lines hold (a matched line's, an ambiguous line's
// candidates) read again when one of them is among `changed`: a commit
// elsewhere moved them. A line whose indicator is gone is unmatched again; a
// candidate that is gone is no longer offered. DbError when the ledger cannot
// be read.
BatchReread reread(Connection& connection, std::vector<BatchLine>& lines,
                   const std::vector<qint64>& changed);
// The same for every indicator the lines hold (the ledger was read again whole).
BatchReread rereadAll(Connection& connection, std::vector<BatchLine>& lines);

// The commit: refused while a row is marked (the first one is named), or a
// text does not fit its column; then every row in one transaction with the
// number(s): one for the batch, or one per row (consecutive unused serials
// from the one composed). Afterwards config.ini's 号码 moves past the last
// number used (a server ledger's counter moved in the commit). DbError when
// the ledger fails, with nothing written.
WriteOutcome commit(Connection& connection, const AppState& state, const Clock& clock,
                    const BatchRequest& request);

} // namespace BatchAllocation

} // namespace velmora
