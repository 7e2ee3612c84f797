#include "core/settings/IniFile.h"

#include "core/db/file/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace velmora::IniFile {

QString decode(const QByteArray& bytes) {
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    // GB18030 is a superset of GBK and reads every GBK file the same way.
    QStringDecoder gbk("GB18030");
    return gbk.decode(data);
}

QByteArray encodeGbk(const QString& text) {
    // GB18030 writes every GBK character with the GBK bytes and can still
    // represent the rest, so no character of a value is ever lost.
    QStringEncoder gbk("GB18030");
    return gbk.encode(text);
}

namespace {

struct Line {
    QString text;
};

QString sectionName(const QString& trimmed) {
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return QString();
}

bool isSection(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

bool isComment(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

bool keyMatches(const QString& trimmed, const QString& key, QString* value) {
    if (isComment(trimmed))
        return false;
    const int eq = trimmed.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    if (trimmed.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = trimmed.mid(eq + 1).trimmed();
    return true;
}

QStringList splitLines(const QString& text, QString* eol) {
    *eol = text.contains(QLatin1String("\r\n")) || !text.contains(QLatin1Char('\n'))
               ? QStringLiteral("\r\n")
               : QStringLiteral("\n");
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line break
    return lines;
}

enum class Source { Missing, Read, CannotOpen, NotAFile, TooLarge };

// The file's lines. A file over kMaxBytes or one that is no regular file (a
// folder, a device, a pipe) is not read at all. The size is asked first and
// the read stops one byte past the limit, so a file that grows meanwhile is
// never taken in whole either.
Source readLines(const QString& path, QStringList* lines, QString* eol) {
    const QFileInfo info(path);
    if (!info.exists())
        return Source::Missing;
    if (!info.isFile())
        return Source::NotAFile;
    if (info.size() > kMaxBytes)
        return Source::TooLarge;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Source::CannotOpen;
    const QByteArray bytes = f.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes)
        return Source::TooLarge;
    *lines = splitLines(decode(bytes), eol);
    return Source::Read;
}

} // namespace

QString problem(const QString& path) {
    QStringList lines;
    QString eol;
    const QString name = QFileInfo(path).fileName();
    switch (readLines(path, &lines, &eol)) {
    case Source::NotAFile:
        return QStringLiteral("配置文件“%1”不是普通文件，未读取，使用默认设置。").arg(name);
    case Source::TooLarge:
        return QStringLiteral("配置文件“%1”超过 1 MB，未读取，使用默认设置。").arg(name);
    case Source::Missing:
    case Source::Read:
    case Source::CannotOpen:
        break;
    }
    return QString();
}

QString read(const QString& path, const QString& section, const QString& key) {
    QString eol;
    QStringList lines;
    if (readLines(path, &lines, &eol) != Source::Read)
        return QString();
    bool inSection = false;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (isSection(t)) {
            inSection = sectionName(t).compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString value;
        if (inSection && keyMatches(t, key, &value))
            return value;
    }
    return QString();
}

bool write(const QString& path, const QString& section, const QString& key, const QString& value) {
    QStringList lines;
    QString eol = QStringLiteral("\r\n");
    // A file that is there but not read (over 1 MB, say) is not replaced:
    // its other lines would be lost.
    const Source source = readLines(path, &lines, &eol);
    if (source != Source::Read && source != Source::Missing)
        return false;
    const QString entry = key + QLatin1Char('=') + value;

    int sectionStart = -1; // index of the header line
    int sectionEnd = -1;   // index after the last line of the section
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (isSection(t)) {
            if (sectionStart >= 0 && sectionEnd < 0)
                sectionEnd = i;
            if (sectionStart < 0 && sectionName(t).compare(section, Qt::CaseInsensitive) == 0)
                sectionStart = i;
        }
    }
    if (sectionStart >= 0 && sectionEnd < 0)
        sectionEnd = int(lines.size());

    if (sectionStart < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else {
        int found = -1;
        for (int i = sectionStart + 1; i < sectionEnd; ++i) {
            if (keyMatches(lines[i].trimmed(), key, nullptr)) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            lines[found] = entry;
        } else {
            // after the last non-blank line of the section
            int at = sectionEnd;
            while (at > sectionStart + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, entry);
        }
    }

    // A file is never made larger than it may be read.
    const QByteArray bytes = encodeGbk(lines.join(eol) + eol);
    if (bytes.size() > kMaxBytes)
        return false;

    // Written whole to a temporary file beside it (mode 600), flushed to the
    // disk and renamed over the old file only then; a failed step leaves the
    // old file as it was.
    return SafeFiles::writeWhole(path, bytes);
}

} // namespace velmora::IniFile
