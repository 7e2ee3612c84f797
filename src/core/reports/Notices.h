#pragma once

#include <QDate>
#include <QString>
#include <utility>
#include <vector>

namespace velmora {

// Memo texts of the notices and the ledger report, file names of their
// templates and workbooks.
namespace Notices {

// Template and workbook files, in the data directory.
inline constexpr char16_t kLedgerTemplate[] = u"专项指标表.grf";
inline constexpr char16_t kIndicatorTemplate[] = u"预算单位指标通知单.grf";
inline constexpr char16_t kSupplementTemplate[] = u"预算追加通知书.grf";
inline constexpr char16_t kPostingTemplate[] = u"入账通知单.grf";
inline constexpr char16_t kLedgerWorkbook[] = u"ZhanXiangZhiBiaoBao.xlsx";
inline constexpr char16_t kIndicatorWorkbook[] = u"ZhiBiaoTongZhiDan.xlsx";
inline constexpr char16_t kSupplementWorkbook[] = u"ZhuiJiaTongZhiShu.xlsx";
inline constexpr char16_t kPostingWorkbook[] = u"RuZhangTongZhiShu.xlsx";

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

// 预算追加通知书: zhihao, danwei, kemu, neirong, jine, riqi, jbr.
MemoTexts supplementNotice(const AllocationRow& row, const QString& currentUser);
// 入账通知单: danwei, neirong.
MemoTexts postingNotice(const AllocationRow& row);

} // namespace Notices

} // namespace velmora
