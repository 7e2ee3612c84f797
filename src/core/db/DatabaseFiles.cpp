/*
 * Creates, lists, backs up and resets the database files kept in one folder. A backup and a reset
 * both build the new database under a random temporary name beside its target, close it, and only
 * then rename it into place, so the final name never shows a half-written file. The checks on
 * names and targets return the clerk's message as text, empty when nothing is wrong; the
 * operations throw that text as DbError. No state is kept between calls.
 */
#include "core/db/DatabaseFiles.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Schema.h"
#include "core/db/UserStore.h"
#include "core/db/ValueText.h"
#include "core/users/Passwords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <filesystem>
#include <system_error>

namespace velmora::DatabaseFiles {

namespace {

std::filesystem::path fsPath(const QString& p) {
#ifdef Q_OS_WIN
    // The wide form keeps Chinese names intact; a narrow string would be read in the system's code
    // page.
    return std::filesystem::path(p.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(p).toStdString());
#endif
}

// rename that replaces an existing target (atomic on one file system)
bool replaceFile(const QString& from, const QString& to, QString* why) {
    // With an error code the rename reports failure instead of throwing. It cannot cross file
    // systems, so callers place their temporary file in the target's own folder.
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (ec && why)
        *why = QString::fromLocal8Bit(ec.message().c_str());
    return !ec;
}

QString join(const QString& dir, const QString& name) {
    return QDir(dir).filePath(name);
}

} // namespace

QStringList listLedgers(const QString& dir) {
    QDir d(dir);
    d.setFilter(QDir::Files | QDir::CaseSensitive);
    // Temporary names such as "data.db.clearing-1a2b3c4d" do not end in ".db", so leftovers of an
    // interrupted reset stay out of the list.
    d.setNameFilters({QStringLiteral("*.db")});
    d.setSorting(QDir::Name);
    QStringList out;
    for (const QString& name : d.entryList()) {
        if (!name.endsWith(QLatin1String(kExtension)))
            continue; // the name filter ignores case on some systems
        if (name == QLatin1String(kUserStoreName))
            continue;
        out << name;
    }
    return out;
}

// Takes the name without its extension. Separators and ".." are refused, so the joined path cannot
// leave the ledger folder; "2024.1" passes, "a..b" and "a." do not.
QString invalidNameReason(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("数据库名字不能为空！");
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar c : name) {
        if (forbidden.contains(c) || c.unicode() < 0x20)
            return QStringLiteral("数据库名字不能包含 \\ / : * ? \" < > | 等字符！");
    }
    if (name.contains(QLatin1String("..")) || name.startsWith(QLatin1Char('.')) ||
        name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("数据库名字不能以“.”或空格开始或结束，也不能包含“..”！");
    if (name.size() > 200)
        return QStringLiteral("数据库名字太长！");
    return QString();
}

QString createLedger(const QString& dir, const QString& name) {
    const QString why = invalidNameReason(name);
    if (!why.isEmpty())
        throw DbError(why);
    const QString path = join(dir, name + QLatin1String(kExtension));
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("该数据库已存在！"));
    createDatabaseFile(path);
    return path;
}

QString createUserStore(const QString& dir, const QString& user, const QString& password,
                        const QDateTime& now) {
    const QString path = join(dir, QLatin1String(kUserStoreName));
    const QString stored = Passwords::hash(password);
    createDatabaseFile(path, [&](Connection& connection) {
        UserStore::insert(connection, user, stored, now, QStringLiteral("管理员"));
    });
    return path;
}

QString defaultBackupPath(const QString& databasePath) {
    return databasePath + QStringLiteral(".bak");
}

// Adds a separator only when the folder lacks one. The file name is fixed, so a later backup to
// the same folder replaces the earlier one.
QString backupPathInFolder(const QString& folder) {
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')) && !f.endsWith(QLatin1Char('\\')))
        f += QDir::separator();
    return f + QStringLiteral("databak.db");
}

QString backupTargetProblem(const QString& source, const QString& target,
                            const QString& userStore) {
    // Links are resolved first, so a link leading to the source, the user store or another
    // database open in this process is caught too.
    const QString real = resolvedPath(target);
    if (!samePath(real, resolvedPath(source)) && !samePath(real, resolvedPath(userStore)) &&
        !Connection::holds(real))
        return QString();
    return QStringLiteral(
               "备份失败：“%1”是正在使用的数据库文件，不能用备份覆盖它，请选择其他目录。")
        .arg(QDir::toNativeSeparators(target));
}

void backup(const QString& source, const QString& target, const QString& userStore) {
    if (const QString problem = backupTargetProblem(source, target, userStore); !problem.isEmpty())
        throw DbError(problem);
    if (QFileInfo(target).isDir())
        throw DbError(
            QStringLiteral("备份失败：“%1”是一个目录。").arg(QDir::toNativeSeparators(target)));
    const QString tmp =
        target + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    // the partial copy and the journal SQLite keeps beside it while writing
    const auto discard = [&tmp] {
        // The empty suffix stands for the copy itself; removing a file that is not there does no
        // harm.
        for (const char* side : {"", "-journal", "-wal", "-shm"})
            QFile::remove(tmp + QLatin1String(side));
    };
    auto conn = Connection::open(source, QStringLiteral("backup"));
    try {
        // VACUUM INTO reads one snapshot, so writers on other connections
        // neither block it nor leave it half-updated.
        conn->exec(QStringLiteral("VACUUM INTO ?"), {tmp});
    } catch (const DbError& e) {
        // The connection is closed before the cleanup, because Windows does not delete files that
        // are still open.
        conn.reset();
        discard();
        throw DbError(QStringLiteral("备份失败：%1").arg(e.message()));
    }
    conn.reset();
    QString why;
    // Until this rename succeeds, an earlier backup at the target is untouched.
    if (!replaceFile(tmp, target, &why)) {
        discard();
        throw DbError(QStringLiteral("备份失败：无法写入“%1”（%2）。")
                          .arg(QDir::toNativeSeparators(target), why));
    }
}

QString clearBackupName(const QDateTime& now) {
    return now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".bak");
}

// Replaces the user store with a fresh one holding the same users and returns the path of the old
// store, or "" when there was none.
QString clearUserStore(const QString& dir, const QDateTime& now) {
    const QString store = join(dir, QLatin1String(kUserStoreName));
    std::vector<UserRecord> users;
    if (QFileInfo::exists(store)) {
        auto conn = Connection::open(store, QStringLiteral("clear"));
        users = UserStore::listAll(*conn);
        // Moves the log's content into the main file, since only that file is renamed to the
        // backup. The connection closes at the end of this block, before the log is looked for.
        conn->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // Still open elsewhere: the last connection to close removes the log, so a
    // log that is still there (even one the checkpoint emptied) has another user.
    if (QFileInfo::exists(store + QStringLiteral("-wal")))
        throw DbError(QStringLiteral("清除数据库失败，数据库文件被占用！"));

    // The new file is complete, users and all, before the old one moves.
    const QString staging = join(dir, QStringLiteral("data.db.clearing-") +
                                          QUuid::createUuid().toString(QUuid::Id128).left(8));
    // the users come over without their last login
    createDatabaseFile(staging, [&](Connection& connection) {
        // The stored password goes over as it is, without hashing again, so each user's password
        // stays valid.
        for (const UserRecord& u : users)
            UserStore::insert(connection, {u.username, u.password, QString(), u.role});
    });

    QString bak;
    QString why;
    if (QFileInfo::exists(store)) {
        bak = join(dir, clearBackupName(now));
        // A second reset within the same second finds the name taken: the four characters ".bak"
        // are cut off and "_2.bak" is added, then "_3.bak" and so on.
        for (int i = 2; QFileInfo::exists(bak); ++i)
            bak = join(dir, clearBackupName(now).chopped(4) + QStringLiteral("_%1.bak").arg(i));
    }
    if (!bak.isEmpty() && !replaceFile(store, bak, &why)) {
        QFile::remove(staging);
        throw DbError(QStringLiteral("清除数据库失败，数据库文件被占用！"));
    }
    // SQLite pairs these files with a database by name, so leftovers of the old store must be gone
    // before the new one takes its name.
    for (const char* side : {"-wal", "-shm"})
        QFile::remove(store + QLatin1String(side));
    if (!replaceFile(staging, store, &why)) {
        // Passing nullptr keeps the reason of the first failure in the message.
        if (!bak.isEmpty())
            replaceFile(bak, store, nullptr); // put the old file back
        QFile::remove(staging);
        throw DbError(QStringLiteral("清除数据库失败：%1").arg(why));
    }
    return bak;
}

} // namespace velmora::DatabaseFiles
