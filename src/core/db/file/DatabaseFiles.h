#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velmora {

// Whole-file operations on the database files of the data directory. All of
// them throw DbError with a message fit for the user.
namespace DatabaseFiles {

inline constexpr const char* kUserStoreName = "data.db";
inline constexpr const char* kExtension = ".db";

// The ledger databases of `dir`: every "*.db" file except exactly "data.db"
// (the comparison is case-sensitive), by name.
QStringList listLedgers(const QString& dir);

// Why `name` cannot name a new database ("" when it can): it must be a plain
// file name, not empty, without path separators, "..", or characters that file
// names may not hold.
QString invalidNameReason(const QString& name);

// Creates the empty ledger `dir`/`name`.db and returns its path. Refuses an
// invalid name and an existing file ("该数据库已存在！"); never overwrites.
QString createLedger(const QString& dir, const QString& name);

// Creates the user store `dir`/data.db holding one administrator whose
// password is stored as `storedPassword` (its hash). The user is written in
// the same transaction that creates the file.
QString createUserStore(const QString& dir, const QString& user, const QString& storedPassword,
                        const QDateTime& now);

// Backup paths: the default beside the ledger, and the file in a chosen folder.
QString defaultBackupPath(const QString& databasePath);
QString backupPathInFolder(const QString& folder);

// Why `target` may not receive a backup ("" when it may). A backup replaces
// a plain earlier backup only, never a database someone uses: refused are a
// symbolic link; a path that resolves, after links, to the ledger `source`,
// to the user store `userStore` or to a file an open connection of the
// program holds; any ".db" in the data folder (the folder of `userStore`),
// which the login lists as a ledger whether it exists yet or not; and a file
// another program has open (its ledger lock held, or a -wal or -journal file
// beside it, which SQLite would play over the backup at the next open).
QString backupTargetProblem(const QString& source, const QString& target, const QString& userStore);

// Copies the database at `source` to `target` as one consistent snapshot, even
// while other connections write to it. The copy is written to a new file
// (mode 600) beside the target; when it is complete the old backup is deleted
// and the copy renamed to its name, a rename that replaces nothing: a file
// that appears there in between makes the backup fail. A target that
// backupTargetProblem() refuses, before or after the copy, is refused with
// that message and nothing at it changes.
void backup(const QString& source, const QString& target, const QString& userStore);

// Replaces `dir`/data.db with an empty database that keeps every user (name,
// stored password form, role; the last-login time is left empty). The old file
// is moved aside to `dir`/<date-time>.bak, whose path is returned. When the old
// file is still open elsewhere nothing is changed and the error is
// "清除数据库失败，数据库文件被占用！".
QString clearUserStore(const QString& dir, const QDateTime& now);

// The name the old file gets: only file-name-safe characters, one per second.
QString clearBackupName(const QDateTime& now);

} // namespace DatabaseFiles

} // namespace velmora
