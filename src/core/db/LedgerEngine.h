#pragma once

#include "core/db/AllocationWrite.h"
#include "core/db/BatchWrite.h"
#include "core/db/ImportWrite.h"
#include "core/db/IndicatorWrite.h"
#include "core/db/RecycleWrite.h"
#include "core/db/TransferWrite.h"
#include "core/db/WriteOutcome.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class Connection;
class LedgerStart;
struct Statement;

// The counter a ledger keeps and the serial it offers
// (LedgerEngine::documentOffer); serial 0 when the ledger could not say and
// the program looks for it from the counter's next one.
struct DocumentOffer {
    qint64 counter = 0;
    qint64 serial = 0;
};

// Where a ledger lives and who keeps its rules: a file of this computer,
// whose rules this program keeps (core/db/file), or a schema on the office's
// server, whose routines keep them (core/db/server). The question "which
// engine?" is asked once, by of() from a ledger's path, or when a connection
// opens (Connection::engine()); whatever depends on the engine then asks the
// object. What the engines share (the connection, the dialect, the stores,
// the schema) lives in core/db itself.
class LedgerEngine {
public:
    virtual ~LedgerEngine() = default;

    // The engine of the ledger at `path` (a file's path or a server address).
    static const LedgerEngine& of(const QString& path);
    static const LedgerEngine& file();
    static const LedgerEngine& server();

    // ---- where its ledgers live

    // The ledger's name as the login lists it: a file's name without ".db",
    // a server ledger's schema.
    virtual QString ledgerName(const QString& path) const = 0;
    // Why `name` cannot name a new ledger of this engine; "" when it can.
    virtual QString newNameRefusal(const QString& name) const = 0;
    // Whether a new ledger `name` beside the ledger at `besidePath` (in
    // `dataDirectory` for a file, on the same server for a server ledger)
    // would meet a name that is taken. DbError when that cannot be told.
    virtual bool nameTaken(const QString& besidePath, const QString& dataDirectory,
                           const QString& name) const = 0;
    // Makes the ledger `name` beside the one `old` is on, `fill` running on
    // its connection in its one transaction; `recordInOld` writes the old
    // ledger's record of it and `commitOld` commits the old ledger's
    // transaction, each once and in the order the engine needs. When
    // anything fails the new ledger is gone again and the DbError is passed
    // on. Returns the new ledger's path.
    virtual QString makeLedgerBeside(Connection& old, const QString& dataDirectory,
                                     const QString& name,
                                     const std::function<void(Connection&)>& fill,
                                     const std::function<void()>& recordInOld,
                                     const std::function<void()>& commitOld) const = 0;
    // The user store that answers for the users of the ledger at `path`:
    // `localStore` (the data directory's data.db) for a file, the server's
    // for a server ledger.
    virtual QString userStoreOf(const QString& path, const QString& localStore) const = 0;
    // The file a backup of the ledger at `path` is named after: the file
    // itself, or a file of the server ledger's name in `dataDirectory`.
    virtual QString backupNamedAfter(const QString& path, const QString& dataDirectory) const = 0;
    // Whether the ledger's own login knows who its users are (the server's
    // roles) rather than the data directory's user store.
    virtual bool knowsItsUsers() const = 0;
    // Whether other programs write its ledgers at the same time and announce
    // their commits, and its ledgers are listed from the server.
    virtual bool shared() const = 0;

    // ---- the start

    // The rows of the statement a window shows first when it opens the
    // ledger, read as this engine reads a start (a server ledger from what
    // the last start kept in `dataDirectory` for this login, and the rows
    // changed since); nullptr when the statement is read as any other.
    // DbError when the ledger cannot be read.
    virtual std::unique_ptr<LedgerStart> readStart(Connection& c, const Statement& statement,
                                                   const QString& dataDirectory) const = 0;

    // ---- writes (LedgerWrites)

    virtual WriteOutcome writeIndicator(Connection& c, const IndicatorWrite& w) const = 0;
    virtual WriteOutcome writeAllocation(Connection& c, const AllocationWrite& w) const = 0;
    virtual WriteOutcome writeTransfer(Connection& c, const TransferWrite& w) const = 0;
    virtual WriteOutcome writeBatch(Connection& c, const BatchWrite& w) const = 0;
    // Returns the import's record's id.
    virtual qint64 importIndicators(Connection& c, const std::vector<IndicatorFields>& rows,
                                    const QDate& day, const QString& user, const QString& logText,
                                    const QDateTime& now,
                                    const std::function<void(int)>& progress) const = 0;
    virtual WriteOutcome undoImport(Connection& c, const ImportUndoWrite& w) const = 0;
    virtual WriteOutcome writeRecycle(Connection& c, const RecycleWrite& w) const = 0;
    // The ledger's own document counter; nothing where config.ini keeps it.
    virtual std::optional<qint64> documentCounter(Connection& c) const = 0;
    // Where the ledger keeps its own counter: the counter and the serial to
    // offer for `prefix` and `year` (the counter's next, passed on over the
    // numbers in use), in one call; nothing where config.ini keeps it.
    virtual std::optional<DocumentOffer> documentOffer(Connection& c, const QString& prefix,
                                                       int year) const = 0;
    // Whether the ledger claims its document numbers in the commit itself.
    virtual bool claimsNumbers() const = 0;
    virtual void holdForCarryOver(Connection& c) const = 0;
    virtual void logCarryOver(Connection& c, const QString& newLedger, const QString& user,
                              const QString& text, const QDateTime& now) const = 0;
};

} // namespace velmora
