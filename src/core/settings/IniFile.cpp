#include "core/settings/IniFile.h"

#include "core/db/SafeFiles.h"

#include <QFile>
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

} // namespace

QString read(const QString& path, const QString& section, const QString& key) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString eol;
    const QStringList lines = splitLines(decode(f.readAll()), &eol);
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
    {
        QFile f(path);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly))
                return false;
            lines = splitLines(decode(f.readAll()), &eol);
        }
    }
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

    // Written whole to a temporary file beside it (mode 600), flushed to the
    // disk and renamed over the old file only then; a failed step leaves the
    // old file as it was.
    return SafeFiles::writeWhole(path, encodeGbk(lines.join(eol) + eol));
}

} // namespace velmora::IniFile
