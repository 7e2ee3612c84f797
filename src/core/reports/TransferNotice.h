#pragma once

#include "core/db/TransferStore.h"
#include "core/reports/Notices.h"

#include <QString>

namespace velmora {

// 调剂通知单: the notice of one transfer between indicators, offered by the
// transfer list (and after a transfer). Its template and workbook live in
// the data directory like the other notices', a built-in copy standing in
// for a template the data directory lacks.
namespace TransferNotice {

inline constexpr char16_t kTemplate[] = u"调剂通知单.grf";
inline constexpr char16_t kWorkbook[] = u"TiaoJiTongZhiDan.xlsx";

// zhihao the number; diaochu and diaoru the unit and project of each side;
// jine the amount in words and figures; liyou the reason; riqi the
// transfer's date (2024年5月6日); jbr the clerk printing it.
Notices::MemoTexts memos(const TransferRecord& record, const QString& currentUser);

// A unit with its project: "县教育局（校舍维修）", the unit alone without one.
QString sideText(const QString& unit, const QString& project);

} // namespace TransferNotice

} // namespace velmora
