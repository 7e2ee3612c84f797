/*
 * Creates, moves, removes and rewrites files by path, with one branch for Windows and one for
 * POSIX. createTemporaryBeside draws a name and lets createEmpty claim it; once filled, such a
 * file gets its final name through place, or through replaceWith when an older file has to go
 * first. writeWhole runs that whole path itself but ends in a rename that replaces. createEmpty,
 * place and replaceWith return an empty string on success and otherwise a message to show. No
 * state is kept between calls.
 */
#include "core/db/file/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora::SafeFiles {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

#ifndef Q_OS_WIN
QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The new name for `from`, or the errno of the failure. Never replaces.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    // The kernel tests for `to` and renames in one step, so no other program can create `to` in
    // between.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    // a file system or kernel without the no-replace rename: a hard link
    // never replaces either
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
#endif
    // link() fails with EEXIST when `to` is taken, the same code the rename above gives, so place
    // handles both alike. Until the unlink the file has both names.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}
#endif

} // namespace

// Works on the text of the path, so nothing needs to exist there. With the working folder /data,
// "a/../x.db" becomes "/data/x.db".
QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isSymLink(const QString& path) {
#ifdef Q_OS_WIN
    return QFileInfo(path).isSymLink();
#else
    struct stat st;
    // lstat describes the link itself where stat would describe its target. A failed lstat, as
    // when nothing is there, counts as no link.
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

bool entryExists(const QString& path) {
#ifdef Q_OS_WIN
    // exists() follows links and is false for one that points nowhere; the second test catches
    // that case.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
#else
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0;
#endif
}

QString symLinkMessage(const QString& path) {
    return QStringLiteral("目标“%1”是符号链接，已拒绝写入。").arg(native(path));
}

QString createEmpty(const QString& path) {
#ifdef Q_OS_WIN
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("无法建立文件“%1”（%2）。").arg(native(path), f.errorString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QString();
#else
    // O_EXCL makes the test for an existing entry and the creation one step, and it fails on a
    // link as well.
    const int fd = ::open(encoded(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // Kept at once, because the lstat inside isSymLink can overwrite errno.
        const int err = errno;
        if (isSymLink(path))
            return symLinkMessage(path);
        return QStringLiteral("无法建立文件“%1”（%2）。").arg(native(path), errnoText(err));
    }
    // the umask can take rights away, never add them; this sets exactly 600
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    // Read before close(), which may set errno itself.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(encoded(path).constData());
        return QStringLiteral("无法设置文件“%1”的权限（%2）。").arg(native(path), errnoText(err));
    }
    return QString();
#endif
}

QString createTemporaryBeside(const QString& target, const QString& tag, QString* why) {
    QString error;
    // a name that is taken (by chance, or by someone who guessed it) is
    // never used: another is drawn
    for (int attempt = 0; attempt < 8; ++attempt) {
        // For the target "/d/a.db" and the tag "new" this gives "/d/a.db.new-" and 12 hex digits.
        // Staying in the target's folder keeps the later rename within one file system.
        const QString tmp = target + QLatin1Char('.') + tag + QLatin1Char('-') +
                            QUuid::createUuid().toString(QUuid::Id128).left(12);
        error = createEmpty(tmp);
        if (error.isEmpty())
            return tmp;
        if (!entryExists(tmp))
            break; // not a clash: the folder refuses new files
    }
    if (why)
        *why = error;
    return QString();
}

QString place(const QString& from, const QString& to) {
    if (isSymLink(to))
        return symLinkMessage(to);
#ifdef Q_OS_WIN
    // without MOVEFILE_REPLACE_EXISTING nothing is replaced; without
    // MOVEFILE_COPY_ALLOWED nothing is copied
    if (::MoveFileExW(reinterpret_cast<const wchar_t*>(native(from).utf16()),
                      reinterpret_cast<const wchar_t*>(native(to).utf16()), 0))
        return QString();
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
        return QStringLiteral("文件“%1”已存在，未覆盖。").arg(native(to));
    return QStringLiteral("无法写入“%1”（错误 %2）。").arg(native(to)).arg(err);
#else
    const int err = renameNoReplace(encoded(from), encoded(to));
    if (err == 0)
        return QString();
    // A link may have appeared at `to` after the first test, so the entry is looked at again to
    // pick the message.
    if (err == EEXIST)
        return isSymLink(to) ? symLinkMessage(to)
                             : QStringLiteral("文件“%1”已存在，未覆盖。").arg(native(to));
    return QStringLiteral("无法写入“%1”（%2）。").arg(native(to), errnoText(err));
#endif
}

QString replaceWith(const QString& from, const QString& to) {
    QString failure;
    // This test has to come before removeEntry, which would delete the link itself.
    if (isSymLink(to))
        failure = symLinkMessage(to);
    else if (!removeEntry(to))
        failure = QStringLiteral("无法写入文件“%1”（文件可能正被其他程序打开）。")
                      .arg(QDir::toNativeSeparators(to));
    else
        failure = place(from, to);
    if (!failure.isEmpty())
        removeEntry(from);
    return failure;
}

bool removeEntry(const QString& path) {
#ifdef Q_OS_WIN
    return QFile::remove(path) || !entryExists(path);
#else
    return ::unlink(encoded(path).constData()) == 0 || errno == ENOENT;
#endif
}

bool restrictToOwner(const QString& path) {
#ifdef Q_OS_WIN
    return !isSymLink(path) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    // The mode is set through the descriptor, so it reaches the file that was opened even if the
    // name is given to another one meanwhile. O_NOFOLLOW makes the open fail on a link.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return ok;
#endif
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
    const QString tmp = createTemporaryBeside(path, QStringLiteral("new"), nullptr);
    if (tmp.isEmpty())
        return false;
    bool written = false;
    {
        // The enclosing block closes `out` before the rename below, since Windows refuses to move
        // a file that is held open this way.
        QFile out(tmp);
        // the file was just made empty by this process; Qt opens it without
        // O_CREAT, so a name swapped meanwhile is not created anew
        if (out.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered))
            written = out.write(bytes) == bytes.size() && out.flush();
#ifndef Q_OS_WIN
        // The data must be on the disk before the rename; otherwise a crash could leave the final
        // name on a file with missing content.
        written = written && ::fsync(out.handle()) == 0;
#endif
    }
    bool renamed = false;
    if (written) {
#ifdef Q_OS_WIN
        renamed = ::MoveFileExW(reinterpret_cast<const wchar_t*>(native(tmp).utf16()),
                                reinterpret_cast<const wchar_t*>(native(path).utf16()),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
        // rename() replaces the entry at `path`: a link there is replaced,
        // not followed
        renamed = std::rename(encoded(tmp).constData(), encoded(path).constData()) == 0;
#endif
    }
    if (!renamed)
        removeEntry(tmp);
    return renamed;
}

} // namespace velmora::SafeFiles
