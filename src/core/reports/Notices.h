#pragma once

#include "core/db/Statement.h"

#include <QDate>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace velmora {

class Report;

// The notices of the allocation list: what each one is made of (template,
// workbook, how it is filled) and their memo texts; the file names of the
// ledger report.
namespace Notices {

// The ledger report's template and workbook, in the data directory.
inline constexpr char16_t kLedgerTemplate[] = u"专项指标表.grf";
inline constexpr char16_t kLedgerWorkbook[] = u"ZhanXiangZhiBiaoBao.xlsx";

// One allocation as the details grid shows it (every cell a text).
struct AllocationRow {
    QString documentNumber; // column 2
    QString unit;           // column 3
    QString subject;        // column 4
    QString content;        // column 5
    QString amount;         // column 6, with separators
    QString remark;         // column 7
    QString date;           // column 10, YYYY-MM-DD
};

using MemoTexts = std::vector<std::pair<QString, QString>>; // name, text, in order

// 2024年5月6日: year, month and day without leading zeros.
QString chineseDate(const QDate& day);

// What a notice is made of.
enum class NoticeFill {
    ListedRows, // its detail grid lists the rows of the list's last query
    CurrentRow, // its memo texts come from the list's current row
};

// What a notice's memo texts are made from.
struct NoticeInput {
    AllocationRow row; // the current row (CurrentRow notices only)
    QString currentUser;
    QDate today;
    bool preview = false; // false: exported to its workbook
};

// A notice is its entry in registry() and its template.
struct NoticeDefinition {
    QString key;          // names the notice to the window that offers it
    QString name;         // what the clerk calls it: 指标通知单
    QString buttonName;   // the unit of its print button in the list; "" for none
    QString templateFile; // in the data directory; a built-in copy may carry the same name
    QString workbookFile; // the export, in the data directory, replaced each time
    NoticeFill fill = NoticeFill::CurrentRow;
    // In a preview, the detail grid is ruled down to the foot of its last page.
    bool previewFillsLastPage = false;
    // The memo texts to set, in order (none when empty).
    std::function<MemoTexts(const NoticeInput&)> memos;
};

// The notices of the allocation list, in the order they are offered.
const std::vector<NoticeDefinition>& registry();
// The entry of that key in the registry; null when there is none.
const NoticeDefinition* find(const QString& key);

// Fills a report whose template is loaded: for ListedRows the detail source
// is `listed` on the database at `databasePath` (the rows are read by
// Report::readDetail), then the memo texts.
void prepare(Report& report, const NoticeDefinition& notice, const NoticeInput& input,
             const QString& databasePath, const Statement& listed);

// 预算单位指标通知单: jbr and riqi in a preview; an export keeps the
// template's texts.
MemoTexts indicatorNotice(const NoticeInput& input);
// 预算追加通知书: zhihao, danwei, kemu, neirong, jine, riqi, jbr.
MemoTexts supplementNotice(const AllocationRow& row, const QString& currentUser);
// 入账通知单: danwei, neirong.
MemoTexts postingNotice(const AllocationRow& row);

} // namespace Notices

} // namespace velmora
