#pragma once

#include "core/history/IndicatorHistory.h"
#include "core/reports/Report.h"

#include <QString>
#include <memory>

namespace velmora {

// 指标追溯表: an indicator's history as a report, printed, saved as PDF and
// written as a workbook like the notices.
namespace HistoryReport {

inline constexpr char16_t kTemplate[] = u"指标追溯表.grf";
inline constexpr char16_t kWorkbook[] = u"ZhiBiaoZhuiSu.xlsx";

// The history's lines as the template's grid rows (day1 time, a user, b
// step, d detail, 1 amount, 5/6/7 the figures after it); zhibiao
// `caption`, kaishi where the detailed history begins.
void fill(Report& report, const IndicatorHistory& history, const QString& caption);

} // namespace HistoryReport

} // namespace velmora
