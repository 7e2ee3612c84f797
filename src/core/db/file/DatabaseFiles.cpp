#include "core/db/file/DatabaseFiles.h"
#include "core/db/LedgerCopy.h"
#include "core/db/OperationLog.h"
#include "core/db/server/ServerLedger.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Schema.h"
#include "core/db/UserStore.h"
#include "core/db/ValueText.h"
#include "core/db/file/LedgerLock.h"
#include "core/db/file/SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace velmora::DatabaseFiles {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString join(const QString& dir, const QString& name) {
    return QDir(dir).filePath(name);
}

} // namespace

QStringList listLedgers(const QString& dir) {
    QDir d(dir);
    d.setFilter(QDir::Files | QDir::CaseSensitive);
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
    if (SafeFiles::isSymLink(path))
        throw DbError(SafeFiles::symLinkMessage(path));
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("该数据库已存在！"));
    createDatabaseFile(path);
    return path;
}

QString createUserStore(const QString& dir, const QString& user, const QString& storedPassword,
                        const QDateTime& now) {
    const QString path = join(dir, QLatin1String(kUserStoreName));
    createDatabaseFile(path, [&](Connection& connection) {
        UserStore::insert(connection, user, storedPassword, now, QStringLiteral("管理员"));
    });
    return path;
}

QString defaultBackupPath(const QString& databasePath) {
    return databasePath + QStringLiteral(".bak");
}

QString backupPathInFolder(const QString& folder) {
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')) && !f.endsWith(QLatin1Char('\\')))
        f += QDir::separator();
    return f + QStringLiteral("databak.db");
}

QString backupTargetProblem(const QString& source, const QString& target,
                            const QString& userStore) {
    const QString path = SafeFiles::absolute(target);
    if (SafeFiles::isSymLink(path))
        return QStringLiteral("备份失败：") + SafeFiles::symLinkMessage(target);
    const QString real = resolvedPath(path);
    if (samePath(real, resolvedPath(source)) || samePath(real, resolvedPath(userStore)) ||
        Connection::holds(real))
        return QStringLiteral(
                   "备份失败：“%1”是正在使用的数据库文件，不能用备份覆盖它，请选择其他目录。")
            .arg(native(target));
    // every ".db" of the data folder is a database the login offers
    const QFileInfo file(real);
    const QString dataDir = resolvedPath(QFileInfo(userStore).absolutePath());
    if (samePath(file.absolutePath(), dataDir) &&
        file.fileName().endsWith(QLatin1String(kExtension))) {
        if (SafeFiles::entryExists(real))
            return QStringLiteral("备份失败：备份目标“%1”是账套数据库，不能被覆盖。")
                .arg(native(target));
        return QStringLiteral("备份失败：备份目标“%1”在数据目录中，登录时会被当作账套列出，"
                              "请选择其他目录。")
            .arg(native(target));
    }
    // Another program's database: its lock is held, or it has a log or
    // journal that SQLite would play over the backup at the next open.
    if (LedgerLock::isHeld(real) || SafeFiles::entryExists(real + QStringLiteral("-wal")) ||
        SafeFiles::entryExists(real + QStringLiteral("-journal")))
        return QStringLiteral("备份失败：备份目标“%1”正被其他程序使用。").arg(native(target));
    return QString();
}

namespace {

// A server ledger into the empty file `file`: the ledger's tables, its rows
// read in one snapshot of the server, then read back and compared row by
// row. DbError on the first difference.
void backupServerLedger(const QString& source, const QString& file) {
    auto server = Connection::open(source, QStringLiteral("backup"));
    // one snapshot for the copy and the comparison, whoever commits meanwhile
    server->exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    {
        auto copy = Connection::openNew(file, QStringLiteral("backup-file"));
        Transaction tx(*copy);
        for (const QString& sql : schema::createStatements())
            copy->exec(sql);
        LedgerCopy::copyRows(*server, *copy);
        OperationLog::prepareChain(*copy);
        tx.commit();
    }
    auto written = Connection::openNew(file, QStringLiteral("backup-check"));
    const QString difference = LedgerCopy::firstDifference(*server, *written);
    server->exec(QStringLiteral("COMMIT"));
    if (!difference.isEmpty())
        throw DbError(QStringLiteral("备份与服务器上的账套不一致：%1").arg(difference));
}

} // namespace

void backup(const QString& source, const QString& target, const QString& userStore) {
    if (const QString problem = backupTargetProblem(source, target, userStore); !problem.isEmpty())
        throw DbError(problem);
    const QString path = SafeFiles::absolute(target);
    if (QFileInfo(path).isDir())
        throw DbError(QStringLiteral("备份失败：“%1”是一个目录。").arg(native(target)));
    QString why;
    const QString tmp = SafeFiles::createTemporaryBeside(path, QStringLiteral("part"), &why);
    if (tmp.isEmpty())
        throw DbError(QStringLiteral("备份失败：%1").arg(why));
    // the partial copy and the journal SQLite keeps beside it while writing
    const auto discard = [&tmp] {
        for (const char* side : {"", "-journal", "-wal", "-shm"})
            SafeFiles::removeEntry(tmp + QLatin1String(side));
    };
    try {
        if (ServerLedger::isAddress(source)) {
            backupServerLedger(source, tmp);
        } else {
            auto conn = Connection::open(source, QStringLiteral("backup"));
            // VACUUM INTO reads one snapshot, so writers on other connections
            // neither block it nor leave it half-updated. It fills the empty
            // file made above and keeps its rights.
            conn->exec(QStringLiteral("VACUUM INTO ?"), {tmp});
        }
    } catch (const DbError& e) {
        discard();
        throw DbError(QStringLiteral("备份失败：%1").arg(e.message()));
    }
    // The old backup goes, then the new one takes its name. The target is
    // looked at again first: the copy may have taken a while. Whatever
    // appears at the name in between is never replaced.
    QString problem = backupTargetProblem(source, target, userStore);
    if (problem.isEmpty() && !SafeFiles::removeEntry(path))
        problem = QStringLiteral("备份失败：无法删除旧的备份“%1”。").arg(native(target));
    if (problem.isEmpty()) {
        if (const QString placed = SafeFiles::place(tmp, path); !placed.isEmpty())
            problem = QStringLiteral("备份失败：%1").arg(placed);
    }
    if (!problem.isEmpty()) {
        discard();
        throw DbError(problem);
    }
}

QString clearBackupName(const QDateTime& now) {
    return now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".bak");
}

QString clearUserStore(const QString& dir, const QDateTime& now) {
    const QString store = join(dir, QLatin1String(kUserStoreName));
    std::vector<UserRecord> users;
    if (QFileInfo::exists(store)) {
        auto conn = Connection::open(store, QStringLiteral("clear"));
        users = UserStore::listAll(*conn);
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
        for (const UserRecord& u : users)
            UserStore::insert(connection, {u.username, u.password, QString(), u.role});
    });

    QString bak;
    if (QFileInfo::exists(store)) {
        bak = join(dir, clearBackupName(now));
        for (int i = 2; SafeFiles::entryExists(bak); ++i)
            bak = join(dir, clearBackupName(now).chopped(4) + QStringLiteral("_%1.bak").arg(i));
    }
    if (!bak.isEmpty() && !SafeFiles::place(store, bak).isEmpty()) {
        SafeFiles::removeEntry(staging);
        throw DbError(QStringLiteral("清除数据库失败，数据库文件被占用！"));
    }
    for (const char* side : {"-wal", "-shm"})
        SafeFiles::removeEntry(store + QLatin1String(side));
    if (const QString why = SafeFiles::place(staging, store); !why.isEmpty()) {
        if (!bak.isEmpty())
            SafeFiles::place(bak, store); // put the old file back
        SafeFiles::removeEntry(staging);
        throw DbError(QStringLiteral("清除数据库失败：%1").arg(why));
    }
    return bak;
}

} // namespace velmora::DatabaseFiles
