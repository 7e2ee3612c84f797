#pragma once

#include "core/money/Money.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// An import's record as the ledger keeps it (table imports), with its log
// record's time and text.
struct ImportRecord {
    qint64 id = 0;
    qint64 logId = 0;
    QString logAt;   // rz.day1 of its log record
    QString logText; // rz.bz: "Excel导入：file|sheet|n条"
    int rowCount = 0;
    Money total; // the sum of the rows' [5]
    QString user;
    QString at;
    QString undoneBy; // "" while the import stands
    QString undoneAt;

    bool undone() const { return !undoneAt.isEmpty(); }
};

// The newest log record of an import, whether or not this program recorded
// the rows it appended.
struct ImportLogMark {
    qint64 id = 0;
    QString at;
    QString text;
};

// Taking a ledger's last import back: every row it appended removed, the
// import marked as taken back, and one log record, in one transaction.
// Refused (nothing written) when the ledger's last import is not
// `importId` (another import since), was taken back already, was made
// before imports were recorded, when the user is neither an administrator
// nor the one who imported, or when any of its rows has been deleted,
// allocated, transferred, given sub-records or modified since.
struct ImportUndoWrite {
    qint64 importId = 0;
    QString user;
    // A ledger file's: the user store's word on `user`. A server ledger's
    // routine asks the server itself.
    bool administrator = false;
    QString logText;
    QDateTime now;
};

// Rows that stop an undo, listed in its refusal; the rest are counted.
inline constexpr int kImportUndoRowsShown = 10;
// The log texts of an import begin with this.
inline constexpr const char16_t* kImportLogPrefix = u"Excel导入：";

} // namespace velmora
