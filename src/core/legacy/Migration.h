#pragma once

#include "core/legacy/LegacyReader.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QTextStream;

namespace velmora::legacy {

// Rows written to one table of a migrated file.
struct TableCount {
    QString table;
    qint64 rows = 0;
};

// What became of one old file.
struct FileOutcome {
    enum Status { Migrated, Refused, Cancelled };
    Status status = Refused;
    QString source;  // the .mdb path
    QString target;  // the .db path
    QString message; // why it was refused ("" when migrated)
    std::vector<TableCount> tables;
    QStringList warnings; // what a migrated file holds that the clerk should know

    qint64 rowCount() const;
};

// Every file of one run, in the order they were migrated.
struct MigrationReport {
    QString from;
    QString to;
    std::vector<FileOutcome> files;

    bool anyRefused() const;
    // The report the clerk and the command line see: one block per file with
    // the rows per table or the reason it was refused, and a closing count.
    QString text() const;
};

// Progress of one file: rows written so far and the rows the file holds.
// Returning false cancels the file (its .db never appears).
using ProgressFn = std::function<bool(qint64 done, qint64 total)>;

// The .db name an old file becomes: its name with ".db" for ".mdb"; the user
// store is "data.db" whatever the letter case of "data.mdb".
QString targetFileName(const QString& mdbFileName);

// The names of the old files (*.mdb, any letter case) of `dir`: data.mdb
// first, then the ledgers by name.
QStringList legacyFiles(const QString& dir);

// The old files (*.mdb, any letter case) of `from` that have no .db of the
// same name in `to` yet: data.mdb first, then the ledgers by name.
QStringList pendingFiles(const QString& from, const QString& to);

// Migrates one old file into `targetDir`. The new file is written under a
// temporary name beside its final one and renamed into place only when every
// row is in; a refusal, a failure or a cancel leaves no .db behind. An
// existing .db is never overwritten. The old file is only read.
//
// Besides the rows themselves, the file is refused when the rows do not hang
// together: an allocation whose indicator (data1.[2]) or a sub-record whose
// parent (data.[8] > 0) is not in data. A log entry by a user known neither
// to the file nor to the user store beside the target is a warning. Passwords
// are stored hashed: a plain old value becomes the hash of itself (the user
// logs in with it as before), a hash is kept, an empty one stays empty (it
// never logs in, as before).
FileOutcome migrateFile(const QString& mdbPath, const QString& targetDir,
                        const ProgressFn& progress = {});
// The same from an already opened old database (tests give their own).
FileOutcome migrateDatabase(LegacyDatabase& source, const QString& mdbPath,
                            const QString& targetPath, const ProgressFn& progress = {});

// The command line's migration: every pending .mdb of `from` into `to`, the
// report written to `out`. Returns 0 when every file was migrated, 1 when a
// file was refused (an existing .db counts: it is not overwritten), 2 when
// `from` is not a folder.
int runMigrateCommand(const QString& from, const QString& to, QTextStream& out);

} // namespace velmora::legacy
