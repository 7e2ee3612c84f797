// The server engine: a ledger is a schema of the office's database, and its
// own routines keep its rules (ServerLedgerWrites, one file per feature, as
// server/sql is split).

#include "core/db/LedgerEngine.h"

#include "core/db/Connection.h"
#include "core/db/DocumentNumberStore.h"
#include "core/db/Refusals.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/server/ServerCall.h"
#include "core/db/server/ServerLedger.h"
#include "core/db/server/ServerLedgerWrites.h"
#include "core/db/server/ServerSchema.h"
#include "core/db/server/StartCache.h"

#include <QDir>

namespace velmora {

namespace {

// The engine holds no state: the ledger comes in with each call, as an address or as an open
// connection, so one shared instance can serve all ledgers. The write methods only forward to
// ServerLedgerWrites, where a refusal becomes part of the WriteOutcome; importIndicators and the
// carry-over calls go through callOrFail and throw DbError instead.
class ServerEngine final : public LedgerEngine {
public:
    // The ledger's name is its schema; a text that is not a server address gives an empty name.
    QString ledgerName(const QString& path) const override {
        return ServerLedger::fromAddress(path).schema;
    }
    QString newNameRefusal(const QString& name) const override {
        // An empty string means the name may be used; otherwise the clerk's message is returned.
        return ServerLedger::validSchemaName(name)
                   ? QString()
                   : refusalText(RefusalCode::LedgerNameUnusable, name);
    }
    bool nameTaken(const QString& besidePath, const QString&, const QString& name) const override {
        // The connection is opened on the user store's address, so the check needs only the
        // server, database and user of besidePath and not the ledger it names.
        const auto c = Connection::open(ServerLedger::fromAddress(besidePath).userStore().address(),
                                        QStringLiteral("NameTaken"));
        return ServerSchema::nameTaken(*c, name);
    }
    QString makeLedgerBeside(Connection& old, const QString&, const QString& name,
                             const std::function<void(Connection&)>& fill,
                             const std::function<void()>& recordInOld,
                             const std::function<void()>& commitOld) const override {
        // the old ledger's record goes in before the new ledger is committed,
        // the old one's commit right after it
        ServerLedger made = old.server();
        // Only the schema is replaced. Host, port, database, user and the TLS settings are those
        // of the old ledger, so the returned address differs from the old one in its schema alone.
        made.schema = name;
        ServerSchema::createLedger(made, fill, recordInOld);
        // Reached only when createLedger returns normally; if it throws, commitOld is not called
        // and the exception goes on to the caller.
        commitOld();
        return made.address();
    }
    QString userStoreOf(const QString& path, const QString&) const override {
        // userStore clears the schema, so ledgers that share server, database, user and TLS
        // settings give the same text here.
        return ServerLedger::fromAddress(path).userStore().address();
    }
    QString backupNamedAfter(const QString& path, const QString& dataDirectory) const override {
        // The name is the schema plus the extension of database files: schema "y2026" gives
        // "y2026" with kExtension, inside dataDirectory.
        return QDir(dataDirectory)
            .filePath(ledgerName(path) + QLatin1String(DatabaseFiles::kExtension));
    }
    bool knowsItsUsers() const override { return true; }
    bool shared() const override { return true; }
    std::unique_ptr<LedgerStart> readStart(Connection& c, const Statement& statement,
                                           const QString& dataDirectory) const override {
        return StartCache::readStart(c, statement, dataDirectory);
    }

    WriteOutcome writeIndicator(Connection& c, const IndicatorWrite& w) const override {
        return ServerLedgerWrites::writeIndicator(c, w);
    }
    WriteOutcome writeAllocation(Connection& c, const AllocationWrite& w) const override {
        return ServerLedgerWrites::writeAllocation(c, w);
    }
    WriteOutcome writeTransfer(Connection& c, const TransferWrite& w) const override {
        return ServerLedgerWrites::writeTransfer(c, w);
    }
    WriteOutcome writeBatch(Connection& c, const BatchWrite& w) const override {
        return ServerLedgerWrites::writeBatch(c, w);
    }
    // The unnamed parameters are not used on a server ledger. A refusal arrives as a DbError from
    // callOrFail, and progress is then not reported at all.
    qint64 importIndicators(Connection& c, const std::vector<IndicatorFields>& rows,
                            const QDate& day, const QString&, const QString& logText,
                            const QDateTime&,
                            const std::function<void(int)>& progress) const override {
        // one call, in its own transaction
        const qint64 id = ServerLedgerWrites::importIndicators(c, rows, day, logText);
        // Progress comes once, after the call, with the full count: 300 rows give a single
        // progress(300). The test is needed because calling an empty std::function throws.
        if (progress)
            progress(int(rows.size()));
        return id;
    }
    WriteOutcome undoImport(Connection& c, const ImportUndoWrite& w) const override {
        return ServerLedgerWrites::undoImport(c, w);
    }
    WriteOutcome writeRecycle(Connection& c, const RecycleWrite& w) const override {
        return ServerLedgerWrites::writeRecycle(c, w);
    }
    // the server keeps the counter every clerk shares and claims the number
    // in the commit itself
    std::optional<qint64> documentCounter(Connection& c) const override {
        return DocumentNumberStore::counter(c);
    }
    // The routine gives the counter and the serial together. When it returns no row, or does not
    // exist in this ledger, both cases fall through to the last line, which reads the counter
    // separately and offers serial 0.
    std::optional<DocumentOffer> documentOffer(Connection& c, const QString& prefix,
                                               int year) const override {
        try {
            CallRows rs = c.callOnce(
                QStringLiteral("select o_counter, o_serial from document_offer(?, ?::int)"),
                {prefix, year});
            if (rs.next())
                return DocumentOffer{rs.whole(0), rs.whole(1)};
        } catch (const MissingRoutine&) {
            // a ledger an older version prepared: its counter, the serial
            // looked for by the program
        }
        return DocumentOffer{DocumentNumberStore::counter(c), 0};
    }
    bool claimsNumbers() const override { return true; }
    // The select is run for its effect and its result is ignored; a refusal surfaces as a DbError
    // and so stops the caller.
    void holdForCarryOver(Connection& c) const override {
        ServerCall::callOrFail(c, QStringLiteral("select carry_over_hold()"));
    }
    void logCarryOver(Connection& c, const QString& newLedger, const QString&, const QString& text,
                      const QDateTime&) const override {
        // Only the new ledger's name and the text are sent; the other two arguments are not used
        // here.
        ServerCall::callOrFail(c, QStringLiteral("select carry_over_log(?, ?)"), {newLedger, text});
    }
};

} // namespace

const LedgerEngine& LedgerEngine::server() {
    // Built on the first call, which C++ makes thread-safe for a local static, and kept until the
    // program ends, so callers may hold on to the reference.
    static const ServerEngine engine;
    return engine;
}

} // namespace velmora
