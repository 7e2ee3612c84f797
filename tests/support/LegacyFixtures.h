#pragma once

#include "core/legacy/LegacyReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace velmora::test {

// The shared folder of the old program's Access files (data.mdb and
// 2010年指标.mdb; read-only, never written by a test).
QString legacyFixtureDir();

// SHA-256 of every file of that folder, in name order: equal before and after
// a test when the originals stayed byte-identical.
QByteArray legacyFixtureHashes();

// Copies the two .mdb files into `dir`; false when a copy fails.
bool copyLegacyFixtures(const QString& dir);

// The seven status-bar totals of the migrated 2010年指标 ledger, to the cent,
// as the fixture's README gives them.
QStringList legacyLedgerTotals();

// The columns of an old table as the old program's template has them: data,
// data1 (ID, a..z, 1..9, day1..day6), rz and yh.
std::vector<legacy::LegacyColumn> oldColumns(const QString& table);

// An old table held in memory: `rows` rows, each filled on demand by `fill`
// (which may throw LegacyError to stand for a damaged row).
class MemoryTable final : public legacy::LegacyTable {
public:
    using Fill = std::function<void(qint64 index, std::vector<legacy::LegacyValue>& row)>;
    MemoryTable(const QString& name, qint64 rows, Fill fill, qint64 lastAuto = 0);

    const QString& name() const override { return m_name; }
    const std::vector<legacy::LegacyColumn>& columns() const override { return m_columns; }
    qint64 recordedRows() const override { return m_rows; }
    qint64 lastAutoNumber() const override { return m_lastAuto; }
    bool next(std::vector<legacy::LegacyValue>& row) override;

private:
    QString m_name;
    std::vector<legacy::LegacyColumn> m_columns;
    qint64 m_rows;
    Fill m_fill;
    qint64 m_lastAuto;
    qint64 m_next = 0;
};

// Cell values.
inline legacy::LegacyValue oldText(const QString& s) {
    return {legacy::ValueKind::Text, 0, s};
}
inline legacy::LegacyValue oldNumber(double v) {
    return {legacy::ValueKind::Number, v, {}};
}
inline legacy::LegacyValue oldDate(const QString& s) {
    return {legacy::ValueKind::DateTime, 0, s};
}

} // namespace velmora::test
