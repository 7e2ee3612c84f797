// The file engine: a ledger is a file of the data directory, and this
// program keeps its rules (FileLedgerWrites, one file per feature).

#include "core/db/LedgerEngine.h"

#include "core/db/Connection.h"
#include "core/db/LedgerStart.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/file/FileLedgerWrites.h"
#include "core/db/file/SafeFiles.h"

#include <QDir>
#include <QFileInfo>

namespace velmora {

namespace {

// Answers the ledger engine's questions for ledgers kept as files and passes their writes on to
// FileLedgerWrites. It holds no state: each call works on the connection or path it is given, so
// one object serves every ledger. Names and paths are turned into each other by adding or cutting
// the database extension. Where an engine could supply document counters, number offers or a quick
// start, this one returns nothing, and the caller has to do without. The one method with steps of
// its own makes a new ledger beside an old one and must keep the two in step.
class FileEngine final : public LedgerEngine {
public:
    QString ledgerName(const QString& path) const override {
        QString name = QFileInfo(path).fileName();
        // The extension is cut only when it matches in case: "2024.db" gives "2024", while
        // "2024.DB" keeps its full name.
        if (name.endsWith(QLatin1String(DatabaseFiles::kExtension)))
            name.chop(int(qstrlen(DatabaseFiles::kExtension)));
        return name;
    }
    QString newNameRefusal(const QString& name) const override {
        return DatabaseFiles::invalidNameReason(name);
    }
    bool nameTaken(const QString&, const QString& dataDirectory,
                   const QString& name) const override {
        return SafeFiles::entryExists(pathIn(dataDirectory, name));
    }
    QString makeLedgerBeside(Connection&, const QString& dataDirectory, const QString& name,
                             const std::function<void(Connection&)>& fill,
                             const std::function<void()>& recordInOld,
                             const std::function<void()>& commitOld) const override {
        // the new ledger is made whole, then the old one's record goes in;
        // when that fails, the new ledger goes again
        const QString path = pathIn(dataDirectory, name);
        // Stands outside the try, so when making the file fails the removal below does not run; it
        // only ever follows a file this call has finished.
        createDatabaseFile(path, fill);
        try {
            recordInOld();
            // The old ledger commits last, once the new file is complete, so its record of the new
            // ledger does not become permanent before there is one.
            commitOld();
        } catch (const DbError&) {
            // The empty suffix is the database file itself; the other two are the write-ahead log
            // and shared memory file SQLite may keep beside it. A leftover log must not meet a
            // later database of the same name.
            for (const char* side : {"", "-wal", "-shm"})
                SafeFiles::removeEntry(path + QLatin1String(side));
            // Passes the same error on, so the caller sees why the old ledger could not be
            // written.
            throw;
        }
        return path;
    }
    QString userStoreOf(const QString&, const QString& localStore) const override {
        return localStore;
    }
    QString backupNamedAfter(const QString& path, const QString&) const override { return path; }
    bool knowsItsUsers() const override { return false; }
    bool shared() const override { return false; }
    // a file of this computer is read whole faster than anything kept of it
    std::unique_ptr<LedgerStart> readStart(Connection&, const Statement&,
                                           const QString&) const override {
        return nullptr;
    }

    WriteOutcome writeIndicator(Connection& c, const IndicatorWrite& w) const override {
        return FileLedgerWrites::writeIndicator(c, w);
    }
    WriteOutcome writeAllocation(Connection& c, const AllocationWrite& w) const override {
        return FileLedgerWrites::writeAllocation(c, w);
    }
    WriteOutcome writeTransfer(Connection& c, const TransferWrite& w) const override {
        return FileLedgerWrites::writeTransfer(c, w);
    }
    WriteOutcome writeBatch(Connection& c, const BatchWrite& w) const override {
        return FileLedgerWrites::writeBatch(c, w);
    }
    qint64 importIndicators(Connection& c, const std::vector<IndicatorFields>& rows,
                            const QDate& day, const QString& user, const QString& logText,
                            const QDateTime& now,
                            const std::function<void(int)>& progress) const override {
        return FileLedgerWrites::importIndicators(c, rows, day, user, logText, now, progress);
    }
    WriteOutcome undoImport(Connection& c, const ImportUndoWrite& w) const override {
        return FileLedgerWrites::undoImport(c, w);
    }
    WriteOutcome writeRecycle(Connection& c, const RecycleWrite& w) const override {
        return FileLedgerWrites::writeRecycle(c, w);
    }
    // config.ini keeps a file ledger's counter, and the window claims the number
    std::optional<qint64> documentCounter(Connection&) const override { return std::nullopt; }
    std::optional<DocumentOffer> documentOffer(Connection&, const QString&, int) const override {
        return std::nullopt;
    }
    bool claimsNumbers() const override { return false; }
    // a file's write transaction holds the whole file already
    void holdForCarryOver(Connection&) const override {}
    void logCarryOver(Connection& c, const QString&, const QString& user, const QString& text,
                      const QDateTime& now) const override {
        // The unnamed text argument is not used here; only the user, the text and the time reach
        // the log, through the caller's connection.
        OperationLog::write(c, user, text, now);
    }

private:
    static QString pathIn(const QString& dataDirectory, const QString& name) {
        return SafeFiles::absolute(
            QDir(dataDirectory).filePath(name + QLatin1String(DatabaseFiles::kExtension)));
    }
};

} // namespace

const LedgerEngine& LedgerEngine::file() {
    // Built on the first call and kept until the program ends, so callers may hold the reference;
    // C++ makes this first construction happen once even when threads race to it.
    static const FileEngine engine;
    return engine;
}

} // namespace velmora
