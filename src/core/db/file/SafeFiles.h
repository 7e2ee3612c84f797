#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// How the program puts a file it made under its final name. Every file it
// creates is readable and writable by its owner only (mode 600), is built
// under a temporary name beside its target, and reaches the target by a
// rename that neither follows a symbolic link nor replaces anything already
// there; a copy is never made in its stead.
namespace SafeFiles {

// `path` made absolute (against the working folder) and clean. The only form
// of a path handed to SQLite, which would read a relative name such as
// "file:x" as a URI.
QString absolute(const QString& path);

// Whether `path` itself is a symbolic link (the link is not followed).
bool isSymLink(const QString& path);
// Whether anything is at `path`: a file, a folder, or a link even when it
// points nowhere.
bool entryExists(const QString& path);

// "目标“path”是符号链接，已拒绝写入。"
QString symLinkMessage(const QString& path);

// Creates the empty file `path` with mode 600. Fails when anything is at
// `path` already, a link included. "" when done, otherwise why not.
QString createEmpty(const QString& path);

// A new empty file (mode 600) beside `target` under a name no one has used:
// `target` + "." + `tag` + "-" + random letters. Returns its path; "" with
// `why` set when no such file can be made.
QString createTemporaryBeside(const QString& target, const QString& tag, QString* why);

// Gives the finished file `from` the name `to`: a rename that never replaces
// what is at `to` (a file, a link) and never copies. "" when done, otherwise
// the message naming `to`; `from` is then left where it was.
QString place(const QString& from, const QString& to);

// Gives the finished file `from` the name `to` in place of an older file
// there, which is removed first; a link at `to` is refused and left alone.
// "" when done, otherwise the message naming `to`; `from` is removed then.
QString replaceWith(const QString& from, const QString& to);

// Removes `path` itself: a link goes, never the file it points to.
// True when nothing is at `path` afterwards.
bool removeEntry(const QString& path);

// Makes the file at `path` readable and writable by its owner only, unless
// `path` is a link. For files another library creates (the lock file).
bool restrictToOwner(const QString& path);

// Rewrites the file `path` whole with `bytes`: a temporary file (mode 600)
// beside it, flushed to the disk, renamed over the old name. A link at
// `path` is replaced by the file, never written through. False, with the old
// file as it was, when any step fails.
bool writeWhole(const QString& path, const QByteArray& bytes);

} // namespace SafeFiles

} // namespace velmora
