/*
 * Holds the refusal messages in one constant table and serves them by code, by key and as SQL
 * text. The table is indexed directly by the code's number, which is why two compile-time checks
 * tie its order and its length to the RefusalCode enum. Patterns are handed out with their %1, %2
 * markers unfilled, so the values are put in by whoever shows the message. The lists built from
 * the table are made once, on first use, and kept until the program ends.
 */
#include "core/db/Refusals.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <iterator>

namespace velmora {

namespace {

// The three names of one refusal: the enum value for C++ code, a key that refusalByKey can turn
// back into the code, and the message shown. All pointers are to string literals, so an entry owns
// nothing and the whole table can be constexpr.
struct Entry {
    RefusalCode code;
    // Plain ASCII, read as Latin-1. It must be unique in the table, because refusalByKey maps each
    // key to one code.
    const char* key;
    // Ends with a zero like any literal, which is how refusalPattern finds its length. Markers are
    // numbered from %1 to %9 and may stand in any order in the sentence.
    const char16_t* text;
};

// One entry per code, in the enum's order.
constexpr Entry kEntries[] = {
    {RefusalCode::AmountIncomplete, "amount_incomplete", u"金额不全。"},
    {RefusalCode::AmountInvalid, "amount_invalid", u"金额无效。"},
    {RefusalCode::AmountTooLarge, "amount_too_large", u"金额太大！"},
    {RefusalCode::AmountCents, "amount_cents", u"金额只能精确到分。"},
    {RefusalCode::DateInvalid, "date_invalid", u"日期无效。"},
    {RefusalCode::YearInvalid, "year_invalid", u"年份无效。"},
    {RefusalCode::TextTooLong, "text_too_long", u"“%1”太长：最多%2个字，现有%3个字，多了%4个字。"},
    {RefusalCode::FieldNotKept, "field_not_kept",
     u"服务器上的账套不能保存字段“%1”：请管理员重新准备服务器数据库（--server-init）后再保存。"},
    {RefusalCode::IndicatorInvalid, "indicator_invalid", u"指标内容无效。"},
    {RefusalCode::LogTextEmpty, "log_text_empty", u"日志内容不能为空。"},
    {RefusalCode::AdministratorsOnly, "administrators_only", u"此操作需管理员权限！"},
    {RefusalCode::LedgerMissing, "ledger_missing", u"服务器上没有账套“%1”。"},
    {RefusalCode::ParentGoneSave, "parent_gone_save", u"上级指标（ID %1）已不存在，无法保存！"},
    {RefusalCode::ParentIsSubRecord, "parent_is_sub_record",
     u"ID %1 本身是下级指标，不能在它下面再建下级！"},
    {RefusalCode::IndicatorGoneModify, "indicator_gone_modify",
     u"该指标（ID %1）已不存在，无法修改！"},
    {RefusalCode::IndicatorGoneDelete, "indicator_gone_delete",
     u"该指标（ID %1）已不存在，无法删除！"},
    {RefusalCode::SubRecordsFirst, "sub_records_first", u"请先删除下级记录！"},
    {RefusalCode::AllocationsFirst, "allocations_first", u"请先删除已下达指标记录！"},
    {RefusalCode::SerialInvalid, "serial_invalid", u"文号的序号无效。"},
    {RefusalCode::SerialExhausted, "serial_exhausted",
     u"文号的序号已到上限，请更换编号头或年份后再编文号。"},
    {RefusalCode::AllocationNotPositive, "allocation_not_positive", u"下达指标金额必须大于零！"},
    {RefusalCode::OverBalance, "over_balance", u"下达指标金额不能大于剩余指标金额！"},
    {RefusalCode::IndicatorGoneAllocate, "indicator_gone_allocate", u"该指标已不存在，无法下达！"},
    {RefusalCode::ParentGoneAllocate, "parent_gone_allocate", u"上级指标已不存在，无法下达！"},
    {RefusalCode::IndicatorGoneReallocate, "indicator_gone_reallocate",
     u"该指标已不存在，无法修改！"},
    {RefusalCode::ParentGoneReallocate, "parent_gone_reallocate", u"上级指标已不存在，无法修改！"},
    {RefusalCode::AllocationGone, "allocation_gone", u"该下达记录已不存在！"},
    {RefusalCode::AllocationMismatch, "allocation_mismatch", u"信息错误，无法修改！"},
    {RefusalCode::BatchEmpty, "batch_empty", u"批量下达没有任何记录。"},
    {RefusalCode::BatchRowInvalid, "batch_row_invalid", u"第 %1 行：内容无效。"},
    {RefusalCode::BatchRowRefused, "batch_row_refused", u"第 %1 行：%2"},
    {RefusalCode::BatchNumberingInvalid, "batch_numbering_invalid", u"批量下达的文号方式无效。"},
    {RefusalCode::BatchNumbersCounted, "batch_numbers_counted",
     u"每行一个文号时文号须由计数生成。"},
    {RefusalCode::BatchRowHasSubRecords, "batch_row_has_sub_records",
     u"该指标有下级指标，请从其下级指标下达！"},
    {RefusalCode::TransferNotPositive, "transfer_not_positive", u"调剂金额必须大于零！"},
    {RefusalCode::TransferPickBoth, "transfer_pick_both", u"请选择调出指标和调入指标！"},
    {RefusalCode::TransferSameIndicator, "transfer_same_indicator",
     u"调出指标与调入指标不能相同！"},
    {RefusalCode::TransferSourceHasSubRecords, "transfer_source_has_sub_records",
     u"调出指标有下级指标，请从其下级指标调出！"},
    {RefusalCode::TransferTargetHasSubRecords, "transfer_target_has_sub_records",
     u"调入指标有下级指标，请调入其下级指标！"},
    {RefusalCode::NumberFirst, "number_first", u"请先编文号！"},
    {RefusalCode::SourceGone, "source_gone", u"调出指标（ID %1）已不存在！"},
    {RefusalCode::TargetGone, "target_gone", u"调入指标（ID %1）已不存在！"},
    {RefusalCode::TransferOverSource, "transfer_over_source", u"调剂金额不能大于调出指标的结余！"},
    {RefusalCode::ReversalOverTarget, "reversal_over_target",
     u"调入指标的结余已不足冲回金额，无法冲回！"},
    {RefusalCode::SourceParentGone, "source_parent_gone", u"调出指标的上级指标（ID %1）已不存在！"},
    {RefusalCode::TransferOverSourceParent, "transfer_over_source_parent",
     u"调剂金额不能大于调出指标上级指标的结余！"},
    {RefusalCode::TargetParentGone, "target_parent_gone", u"调入指标的上级指标（ID %1）已不存在！"},
    {RefusalCode::NumberTaken, "number_taken", u"文号“%1”已被使用，请重新编文号！"},
    {RefusalCode::TransferGone, "transfer_gone", u"该调剂记录已不存在！"},
    {RefusalCode::ReversalOfReversal, "reversal_of_reversal", u"冲回记录不能再冲回！"},
    {RefusalCode::AlreadyReversed, "already_reversed", u"该调剂已经冲回，不能重复冲回！"},
    {RefusalCode::IsolationLevel, "isolation_level",
     u"请在默认的事务隔离级别（READ COMMITTED）下操作。"},
    {RefusalCode::RowsBusy, "rows_busy", u"其他用户正在修改同一批记录，已等候数秒，请稍后再试。"},
    {RefusalCode::UserNameUnusable, "user_name_unusable", u"用户名“%1”不能用。"},
    {RefusalCode::RoleUnknown, "role_unknown", u"没有“%1”这个角色。"},
    {RefusalCode::VerifierRequired, "verifier_required", u"密码必须以校验值的形式提交。"},
    {RefusalCode::UserExists, "user_exists", u"该用户已存在！"},
    {RefusalCode::NotAUser, "not_a_user", u"“%1”不是本程序的用户。"},
    {RefusalCode::LastAdministratorDemote, "last_administrator_demote",
     u"“%1”是最后一个管理员，不能改为普通用户，否则将无人能管理用户！"},
    {RefusalCode::LastAdministratorDelete, "last_administrator_delete",
     u"“%1”是最后一个管理员，不能删除，否则将无人能管理用户！"},
    {RefusalCode::LedgerNameUnusable, "ledger_name_unusable",
     u"账套名称“%1”不能用作服务器上的账套。"},
    {RefusalCode::LedgerExists, "ledger_exists", u"服务器上已有账套“%1”。"},
    {RefusalCode::LedgerNotBeingMade, "ledger_not_being_made",
     u"账套“%1”不是本用户正在建立的账套。"},
    {RefusalCode::LedgerNotBeingMadeDelete, "ledger_not_being_made_delete",
     u"账套“%1”不是本用户正在建立的账套，不能删除。"},
    {RefusalCode::ImportUndoNone, "import_undo_none", u"本账套没有可以撤销的导入。"},
    {RefusalCode::ImportUndoUnrecorded, "import_undo_unrecorded",
     u"本账套的上次导入（%1 "
     u"%2）没有记下导入了哪些行（由早期版本的程序导入，或账套由别处复制而来），"
     u"无法撤销；如需撤销，请逐行删除。"},
    {RefusalCode::ImportUndoNotLast, "import_undo_not_last",
     u"导入记录 %1 已不是本账套的上次导入，请重新查看后再撤销。"},
    {RefusalCode::ImportUndoAlready, "import_undo_already", u"上次导入已于%1由%2撤销。"},
    {RefusalCode::ImportUndoNotAllowed, "import_undo_not_allowed",
     u"只有管理员和进行这次导入的操作员（%1）可以撤销这次导入。"},
    {RefusalCode::ImportUndoBlocked, "import_undo_blocked",
     u"上次导入的以下行在导入后已有变动，不能撤销：\n%1"},
    {RefusalCode::ImportRowGone, "import_row_gone", u"第%1行（ID %2）已删除"},
    {RefusalCode::ImportRowAllocated, "import_row_allocated", u"第%1行（ID %2）已下达"},
    {RefusalCode::ImportRowTransferred, "import_row_transferred", u"第%1行（ID %2）已调剂"},
    {RefusalCode::ImportRowSubRecords, "import_row_sub_records", u"第%1行（ID %2）已有下级指标"},
    {RefusalCode::ImportRowModified, "import_row_modified", u"第%1行（ID %2）已修改"},
    {RefusalCode::ImportRowsMore, "import_rows_more", u"……另有%1行"},
    {RefusalCode::RecycleEntryGone, "recycle_entry_gone",
     u"回收站中已没有这条记录（%1），它可能已被恢复，或回收站已清空。"},
    {RefusalCode::RecycleIdTaken, "recycle_id_taken", u"ID %1 已被另一条记录使用，不能恢复。"},
    {RefusalCode::RecycleParentGone, "recycle_parent_gone",
     u"上级指标（ID %1）已不存在，不能恢复这条下级指标。"},
    {RefusalCode::RecycleIndicatorGone, "recycle_indicator_gone",
     u"这条下达记录的指标（ID %1）已不存在，不能恢复。"},
    {RefusalCode::RecycleAllocationParentGone, "recycle_allocation_parent_gone",
     u"这条下达记录的上级指标（ID %1）已不存在，不能恢复。"},
    {RefusalCode::RecycleOverBalance, "recycle_over_balance",
     u"恢复这条下达记录需要%1，超过该指标现在的余额%2，不能恢复。"},
    {RefusalCode::RecycleNumberTaken, "recycle_number_taken",
     u"文号“%1”已由另一条下达记录使用，不能恢复。"},
    {RefusalCode::OutsideSections, "outside_sections",
     u"单位“%1”不在您所在科室的单位之内，不能操作！"},
    {RefusalCode::SectionNameEmpty, "section_name_empty", u"科室名称不能为空！"},
};

// True when entry i carries the code numbered i, for every entry. With the entries for DateInvalid
// and YearInvalid exchanged, index 4 would hold YearInvalid, whose number is 5, and the result
// would be false. An entry left out in the middle shows in the same way, since the ones after it
// move down by one.
constexpr bool inOrder() {
    for (std::size_t i = 0; i < std::size(kEntries); ++i)
        if (kEntries[i].code != RefusalCode(i))
            return false;
    return true;
}
// Without this order entry() would return another refusal's text with no error at run time, so a
// misplaced entry stops the build instead.
static_assert(inOrder(), "the refusal entries follow RefusalCode's order");
// Covers what inOrder cannot see, entries missing at the end: without the last one the size would
// equal SectionNameEmpty's number and not that number plus one. The check reaches as far as the
// code it names, so when a code is added after SectionNameEmpty, this line has to name the new
// last one.
static_assert(std::size(kEntries) == std::size_t(RefusalCode::SectionNameEmpty) + 1,
              "every RefusalCode has its entry");

// A plain array access without a range check. The code has to be one of the enum's own values; a
// number cast to RefusalCode from elsewhere could read past the table's end.
const Entry& entry(RefusalCode code) {
    return kEntries[std::size_t(code)];
}

} // namespace

// Lists the codes in the enum's order, taken from the table, so a new entry appears here by
// itself. The reference stays valid for the program's life, and the language makes the first
// call's initialisation run once even when threads meet there.
const std::vector<RefusalCode>& allRefusalCodes() {
    static const std::vector<RefusalCode> codes = [] {
        std::vector<RefusalCode> out;
        for (const Entry& e : kEntries)
            out.push_back(e.code);
        return out;
    }();
    return codes;
}

QString refusalKey(RefusalCode code) {
    return QLatin1String(entry(code).key);
}

// Gives the message with its markers still in place: for BatchRowRefused that is “第 %1 行：%2”, to
// be completed with QString::arg using the row number and the reason. The result is a copy, so
// filling it in leaves the table as it is.
QString refusalPattern(RefusalCode code) {
    return QString::fromUtf16(entry(code).text);
}

// The match is exact, including case; a key that is not in the table, an empty one too, gives
// nothing and not some default code.
std::optional<RefusalCode> refusalByKey(const QString& key) {
    static const QHash<QString, RefusalCode> byKey = [] {
        QHash<QString, RefusalCode> out;
        // Inserting a key a second time would replace the first code without a word, and neither
        // compile-time check looks at the keys.
        for (const Entry& e : kEntries)
            out.insert(QLatin1String(e.key), e.code);
        return out;
    }();
    const auto it = byKey.constFind(key);
    // The optional is spelled out because nullopt and a bare RefusalCode have no common type for
    // the conditional to take.
    return it == byKey.constEnd() ? std::nullopt : std::optional<RefusalCode>(*it);
}

// Makes the message a quoted SQL string whose markers have the positional form of PostgreSQL's
// format(). For BatchRowRefused, “第 %1 行：%2” becomes '第 %1$s 行：%2$s'. Patterns without markers
// only gain the quotes.
QString refusalSqlLiteral(RefusalCode code) {
    // Takes a single digit from 1 to 9, so %10 would be read as %1 followed by a 0. A percent sign
    // before anything else is left as it stands.
    static const QRegularExpression argument(QStringLiteral("%([1-9])"));
    QString text = refusalPattern(code);
    // Doubles quotes inside the text before the outer pair is added; done afterwards, it would
    // double the delimiters too and break the literal.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    // The \1 is the digit the expression captured, and the $s after it is literal text.
    text.replace(argument, QStringLiteral("%\\1$s"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace velmora
