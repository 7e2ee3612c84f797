/*
 * Gives tests the old program's data in two forms. The real Access files are located, hashed and
 * copied, so that a test works on its own copy and can show the originals unchanged. MemoryTable
 * stands in for a table without any file: it takes its columns from oldColumns() and has its cells
 * filled by the test, row by row.
 */
#include "support/LegacyFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace velmora::test {

QString legacyFixtureDir() {
    return QStringLiteral(VELMORA_FIXTURES_DIR "/legacy");
}

QByteArray legacyFixtureHashes() {
    QByteArray out;
    const QDir dir(legacyFixtureDir());
    // A fixed order matters, as the lines are joined into one value that is compared as a whole.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // A file that cannot be opened still gets its line, with the hash of no data, so it
        // differs from a readable file with content.
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
        out += name.toUtf8() + ':' + hash.result().toHex() + '\n';
    }
    return out;
}

bool copyLegacyFixtures(const QString& dir) {
    const QDir from(legacyFixtureDir());
    for (const QString& name : from.entryList({QStringLiteral("*.mdb")}, QDir::Files)) {
        const QString target = QDir(dir).filePath(name);
        // QFile::copy does not overwrite, so a file of that name already in the folder also gives
        // false; files copied before the failure stay.
        if (!QFile::copy(from.filePath(name), target))
            return false;
        // the fixtures are read-only; the copies are the test's own
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

} // namespace velmora::test

namespace velmora::test {

// The figures agree with each other: 35,000.50 + 10,354,321.50 - 50,000.00 + 400,000.00 =
// 10,739,322.00, and less 4,815,432.35 that leaves 5,923,889.65.
QStringList legacyLedgerTotals() {
    return {QStringLiteral("上年结转：35,000.50"),   QStringLiteral("年初预算安排：10,354,321.50"),
            QStringLiteral("调整预算：-50,000.00"),  QStringLiteral("本年追加：400,000.00"),
            QStringLiteral("合计：10,739,322.00"),   QStringLiteral("累计已下达指标：4,815,432.35"),
            QStringLiteral("指标结余：5,923,889.65")};
}

std::vector<legacy::LegacyColumn> oldColumns(const QString& table) {
    using legacy::LegacyColumn;
    using legacy::ValueKind;
    const auto text = [](const QString& n, int size) {
        return LegacyColumn{n, ValueKind::Text, QStringLiteral("文本"), size};
    };
    const auto date = [](const QString& n) {
        return LegacyColumn{n, ValueKind::DateTime, QStringLiteral("日期/时间"), 0};
    };
    const LegacyColumn id{QStringLiteral("ID"), ValueKind::Number, QStringLiteral("长整型"), 0};
    if (table == QLatin1String("yh"))
        return {text(QStringLiteral("username"), 10), text(QStringLiteral("password"), 10),
                date(QStringLiteral("day")), text(QStringLiteral("a"), 50)};
    if (table == QLatin1String("rz"))
        return {id, text(QStringLiteral("username"), 10), text(QStringLiteral("bz"), 255),
                date(QStringLiteral("day1"))};
    // Every name other than yh and rz ends up here, unknown ones too: 1 + 26 + 9 + 6 = 42 columns.
    std::vector<LegacyColumn> cols{id};
    for (char c = 'a'; c <= 'z'; ++c)
        cols.push_back(text(QString(QLatin1Char(c)), 255));
    for (int k = 1; k <= 9; ++k)
        cols.push_back({QString::number(k), ValueKind::Number, QStringLiteral("双精度"), 0});
    for (int k = 1; k <= 6; ++k)
        cols.push_back(date(QStringLiteral("day%1").arg(k)));
    return cols;
}

MemoryTable::MemoryTable(const QString& name, qint64 rows, Fill fill, qint64 lastAuto)
    : m_name(name), m_columns(oldColumns(name)), m_rows(rows), m_fill(std::move(fill)),
      m_lastAuto(lastAuto) {}

bool MemoryTable::next(std::vector<legacy::LegacyValue>& row) {
    if (m_next >= m_rows)
        return false;
    // One default value per column, so nothing of the previous row remains and the fill sets only
    // the cells it needs.
    row.assign(m_columns.size(), legacy::LegacyValue());
    // The index moves on before the fill runs, so after a fill that throws, the next call goes on
    // with the following row.
    m_fill(m_next++, row);
    return true;
}

} // namespace velmora::test
