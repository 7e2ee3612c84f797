#pragma once

// The refusals a clerk can read, one entry each: a code, a stable key and the
// text, with %1, %2... for its arguments. The file engine's C++ takes its
// texts from here, and the server's routines get them put into their SQL
// source as literals ("@refusal:key@", see ServerSchema), so both engines say
// the same words for the same refusal.

#include <QString>

#include <concepts>
#include <optional>
#include <vector>

namespace velmora {

enum class RefusalCode {
    AmountIncomplete,
    AmountInvalid,
    AmountTooLarge,
    AmountCents,
    DateInvalid,
    YearInvalid,
    TextTooLong,
    FieldNotKept,
    IndicatorInvalid,
    LogTextEmpty,
    AdministratorsOnly,
    LedgerMissing,
    ParentGoneSave,
    ParentIsSubRecord,
    IndicatorGoneModify,
    IndicatorGoneDelete,
    SubRecordsFirst,
    AllocationsFirst,
    SerialInvalid,
    SerialExhausted,
    AllocationNotPositive,
    OverBalance,
    IndicatorGoneAllocate,
    ParentGoneAllocate,
    IndicatorGoneReallocate,
    ParentGoneReallocate,
    AllocationGone,
    AllocationMismatch,
    BatchEmpty,
    BatchRowInvalid,
    BatchRowRefused,
    BatchNumberingInvalid,
    BatchNumbersCounted,
    BatchRowHasSubRecords,
    TransferNotPositive,
    TransferPickBoth,
    TransferSameIndicator,
    TransferSourceHasSubRecords,
    TransferTargetHasSubRecords,
    NumberFirst,
    SourceGone,
    TargetGone,
    TransferOverSource,
    ReversalOverTarget,
    SourceParentGone,
    TransferOverSourceParent,
    TargetParentGone,
    NumberTaken,
    TransferGone,
    ReversalOfReversal,
    AlreadyReversed,
    IsolationLevel,
    RowsBusy,
    UserNameUnusable,
    RoleUnknown,
    VerifierRequired,
    UserExists,
    NotAUser,
    LastAdministratorDemote,
    LastAdministratorDelete,
    LedgerNameUnusable,
    LedgerExists,
    LedgerNotBeingMade,
    LedgerNotBeingMadeDelete,
    ImportUndoNone,
    ImportUndoUnrecorded,
    ImportUndoNotLast,
    ImportUndoAlready,
    ImportUndoNotAllowed,
    ImportUndoBlocked,
    ImportRowGone,
    ImportRowAllocated,
    ImportRowTransferred,
    ImportRowSubRecords,
    ImportRowModified,
    ImportRowsMore,
    RecycleEntryGone,
    RecycleIdTaken,
    RecycleParentGone,
    RecycleIndicatorGone,
    RecycleAllocationParentGone,
    RecycleOverBalance,
    RecycleNumberTaken,
    OutsideSections,
    SectionNameEmpty,
};

// Every code, in the catalogue's order.
const std::vector<RefusalCode>& allRefusalCodes();

// The entry's key ("amount_too_large") and its text with %1, %2... unfilled.
QString refusalKey(RefusalCode code);
QString refusalPattern(RefusalCode code);
std::optional<RefusalCode> refusalByKey(const QString& key);

// The text as a PostgreSQL literal, quotes doubled and %1, %2... made %1$s,
// %2$s... for format().
QString refusalSqlLiteral(RefusalCode code);

namespace detail {
inline QString refusalArgument(const QString& text) {
    return text;
}
inline QString refusalArgument(const char16_t* text) {
    return QString::fromUtf16(text);
}
template <std::integral T> QString refusalArgument(T number) {
    return QString::number(number);
}
} // namespace detail

// The text of `code` with its arguments filled in, in order.
template <typename... Args> QString refusalText(RefusalCode code, const Args&... args) {
    if constexpr (sizeof...(Args) == 0)
        return refusalPattern(code);
    else
        return refusalPattern(code).arg(detail::refusalArgument(args)...);
}

} // namespace velmora
