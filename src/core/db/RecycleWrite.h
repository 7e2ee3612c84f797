#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace velmora {

// What the recycle bin holds of a deleted row.
struct RecycleEntry {
    enum class Kind { Indicator, SubRecord, Allocation };
    qint64 id = 0;
    Kind kind = Kind::Indicator;
    qint64 originalId = 0; // the row's id, which it gets back when restored
    QString what;          // the delete's log text
    QString user;          // who deleted it
    QString at;            // when, as stored
};

// The kind as the bin stores it ("indicator", "sub_record", "allocation"),
// and back; nothing for a text that names none.
QString recycleKindName(RecycleEntry::Kind kind);
std::optional<RecycleEntry::Kind> recycleKindOf(const QString& name);

// A recycle bin's change: one entry put back with its old id, its charges and
// its parent's count (one log record), or every entry still in the bin given
// up for good (administrators only). Refused, with nothing written, when the
// ledger no longer allows it: the entry restored or emptied already, its id
// carried by another row, a sub-record's parent gone, an allocation's
// indicator or parent gone, above the indicator's balance today, or its
// number carried by another allocation.
struct RecycleWrite {
    enum class Kind { Restore, Empty };
    Kind kind = Kind::Restore;
    qint64 entryId = 0; // restore
    QString user;
    // A ledger file's: the user store's word on `user` (empty). A server
    // ledger's routine asks the server itself.
    bool administrator = false;
    // restore: the log text; empty: its head, to which the engine adds the
    // count it gave up (recycleEmptyLogText), logged only when there was one
    QString logText;
    QDateTime now;
};

inline QString recycleEmptyLogText(const QString& head, int count) {
    return head + QStringLiteral("：%1条").arg(count);
}

} // namespace velmora
