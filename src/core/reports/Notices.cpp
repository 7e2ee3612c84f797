/*
 * Keeps the notices as a table of entries and fills a report from one of them. find() looks an
 * entry up by its key, and prepare() applies it to a report whose template is loaded: first the
 * detail source for a notice that lists rows, then the texts made by the entry's memo function.
 * Those functions only build pairs of box name and text and touch neither the report nor the
 * database.
 */
#include "core/reports/Notices.h"

#include "core/money/Money.h"
#include "core/money/MoneyInWords.h"
#include "core/reports/Report.h"

namespace velmora::Notices {

QString chineseDate(const QDate& day) {
    return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
}

const std::vector<NoticeDefinition>& registry() {
    // Built at the first call and kept until the program ends, so the pointers find() hands out
    // stay valid.
    static const std::vector<NoticeDefinition> notices = {
        {QStringLiteral("indicator"), QStringLiteral("指标通知单"), QStringLiteral("按钮5"),
         QStringLiteral("预算单位指标通知单.grf"), QStringLiteral("ZhiBiaoTongZhiDan.xlsx"),
         NoticeFill::ListedRows, true, indicatorNotice},
        {QStringLiteral("supplement"), QStringLiteral("预算追加通知书"), QStringLiteral("按钮1"),
         QStringLiteral("预算追加通知书.grf"), QStringLiteral("ZhuiJiaTongZhiShu.xlsx"),
         NoticeFill::CurrentRow, false,
         [](const NoticeInput& in) { return supplementNotice(in.row, in.currentUser); }},
        {QStringLiteral("posting"), QStringLiteral("入账通知单"), QStringLiteral("按钮3"),
         QStringLiteral("入账通知单.grf"), QStringLiteral("RuZhangTongZhiShu.xlsx"),
         NoticeFill::CurrentRow, false,
         [](const NoticeInput& in) { return postingNotice(in.row); }},
    };
    return notices;
}

const NoticeDefinition* find(const QString& key) {
    for (const NoticeDefinition& n : registry())
        if (n.key == key)
            return &n;
    return nullptr;
}

void prepare(Report& report, const NoticeDefinition& notice, const NoticeInput& input,
             const QString& databasePath, const Statement& listed) {
    if (notice.fill == NoticeFill::ListedRows) {
        report.setDetailSource(databasePath, listed);
        if (input.preview && notice.previewFillsLastPage)
            report.setDetailGridOption(Report::kFillLastPage);
    }
    // Calling an empty std::function would throw, so an entry without memo texts ends here.
    if (!notice.memos)
        return;
    for (const auto& [name, text] : notice.memos(input))
        report.setMemoText(name, text);
}

MemoTexts indicatorNotice(const NoticeInput& input) {
    if (!input.preview)
        return {};
    return {
        {QStringLiteral("jbr"), input.currentUser},
        {QStringLiteral("riqi"), chineseDate(input.today)},
    };
}

MemoTexts supplementNotice(const AllocationRow& row, const QString& currentUser) {
    // Content 设备购置 with the remark 追加 gives 设备购置(追加) on the second line, indented by four spaces;
    // without a remark the brackets are left out too.
    QString body = QStringLiteral("内容：\r\n    ") + row.content;
    if (!row.remark.isEmpty())
        body += QLatin1Char('(') + row.remark + QLatin1Char(')');
    // an amount text that is not a number reads as nothing in words
    const Money amount = Money::parse(row.amount).value_or(Money());
    // Parsed only for the words; the brackets repeat the grid's own text: "1,234.05" gives
    // 一千二百三十四元零五分(1,234.05).
    return {
        {QStringLiteral("zhihao"), row.documentNumber},
        {QStringLiteral("danwei"), row.unit},
        {QStringLiteral("kemu"), row.subject},
        {QStringLiteral("neirong"), body},
        {QStringLiteral("jine"),
         MoneyInWords(amount) + QLatin1Char('(') + row.amount + QLatin1Char(')')},
        {QStringLiteral("riqi"), row.date},
        {QStringLiteral("jbr"), currentUser},
    };
}

MemoTexts postingNotice(const AllocationRow& row) {
    // The amount goes in as the grid shows it, separators included: 道路维修 and 1,005.00 read
    // 道路维修1,005.00元.
    QString body = QStringLiteral("    你单位项目：") + row.content + row.amount +
                   QStringLiteral("元，已由财政局直接支付，具体见附件，请以此据入账。");
    if (!row.remark.isEmpty())
        body += QStringLiteral("本次拨款资金来源：") + row.remark + QStringLiteral("。");
    return {
        {QStringLiteral("danwei"), row.unit + QStringLiteral("：")},
        {QStringLiteral("neirong"), body},
    };
}

} // namespace velmora::Notices
