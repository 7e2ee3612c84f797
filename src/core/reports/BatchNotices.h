#pragma once

#include "core/money/Money.h"
#include "core/reports/ReportBook.h"

#include <QDate>
#include <QString>
#include <vector>

namespace velmora {

struct ReportTemplate;

// One allocation of a batch on its unit's notice.
struct BatchNoticeRow {
    QString number; // 指示批文
    QString unit;
    QString content;
    Money amount;
    QString remark;
};

// The notices of a batch allocation: one report per receiving unit, in the
// order the units first come in the batch, each listing that unit's rows of
// the batch with their total, the unit's numbers (zhihao), its name
// (danwei), the total in words and figures (jine), the date (riqi) and the
// clerk (jbr).
namespace BatchNotices {

inline constexpr char16_t kTemplate[] = u"批量下达通知单.grf";
inline constexpr char16_t kWorkbook[] = u"PiLiangXiaDa.xlsx";

// "人民币一千元整（￥1,000.00）"
QString amountText(Money total);

ReportBook book(const ReportTemplate& notice, const std::vector<BatchNoticeRow>& rows,
                const QString& currentUser, const QDate& today);

} // namespace BatchNotices

} // namespace velmora
