/*
 * Turns one transfer record into the notice's keyed texts, passing source and target through the
 * same helper so both sides read alike.
 */
#include "core/reports/TransferNotice.h"

#include "core/money/Money.h"
#include "core/money/MoneyInWords.h"

namespace velmora::TransferNotice {

QString sideText(const QString& unit, const QString& project) {
    // Without this early return a unit with no project would end in an empty pair of brackets.
    if (project.isEmpty())
        return unit;
    return unit + QStringLiteral("（") + project + QStringLiteral("）");
}

// Words and figures both come from r.amount, so they describe one value; the clerk alone comes
// from the caller.
Notices::MemoTexts memos(const TransferRecord& r, const QString& currentUser) {
    return {
        {QStringLiteral("zhihao"), r.number},
        {QStringLiteral("diaochu"), sideText(r.sourceUnit, r.sourceProject)},
        {QStringLiteral("diaoru"), sideText(r.targetUnit, r.targetProject)},
        {QStringLiteral("jine"),
         MoneyInWords(r.amount) + QLatin1Char('(') + FormatAmount(r.amount) + QLatin1Char(')')},
        {QStringLiteral("liyou"), r.reason},
        {QStringLiteral("riqi"), Notices::chineseDate(r.day)},
        {QStringLiteral("jbr"), currentUser},
    };
}

} // namespace velmora::TransferNotice
