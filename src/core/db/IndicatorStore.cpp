/*
 * Reads and writes single rows of table data, turning typed fields into column and value pairs.
 * Inserts and updates share fieldsOf and addBalance, so [1] to [7] are built the same way in both.
 * Callers compute the allocated total and the balance themselves and pass them in; no function
 * here opens a transaction. Appender takes a separate path for many rows: it fixes its column list
 * once and then binds values by position.
 */
#include "core/db/IndicatorStore.h"

#include "core/db/Connection.h"
#include "core/db/LedgerSelect.h"
#include "core/db/ValueText.h"

namespace velmora {

namespace {

const QString kTable = QStringLiteral("data");

int textSlot(int key) {
    const int slot = LedgerColumns::Layout::standard().textIndex(key);
    return slot;
}

// Pairs each text with its column name by position, so the order of textNames() must be that of
// the texts array. Column [5] is worked out from the four amounts here and is not taken from the
// caller.
Fields fieldsOf(const IndicatorFields& f) {
    Fields row;
    const QStringList& names = LedgerColumns::Layout::standard().textNames();
    for (int k = 0; k < names.size(); ++k)
        row.emplace_back(names[k], f.texts[size_t(k)]);
    for (int k = 0; k < 4; ++k)
        row.emplace_back(QString::number(k + 1), f.amounts[size_t(k)].toStored());
    row.emplace_back(QStringLiteral("5"), f.total().toStored());
    return row;
}

void addBalance(Fields& row, Money allocated, Money balance) {
    row.emplace_back(QStringLiteral("6"), allocated.toStored());
    row.emplace_back(QStringLiteral("7"), balance.toStored());
}

} // namespace

// A slot outside the array, including a negative one once cast to size_t, makes at() throw
// std::out_of_range instead of touching other memory.
QString& IndicatorFields::operator[](int key) {
    return texts.at(size_t(textSlot(key)));
}

const QString& IndicatorFields::operator[](int key) const {
    return texts.at(size_t(textSlot(key)));
}

namespace IndicatorStore {

std::optional<IndicatorBalance> balance(Connection& c, std::optional<qint64> id) {
    auto rs = selectById(c, QStringLiteral("select [6], [7] from data where ID = ?"), id);
    if (!rs)
        return std::nullopt;
    // Reading *id relies on selectById giving no row when the id is absent.
    return IndicatorBalance{*id, rs->amount(0), rs->amount(1)};
}

std::optional<IndicatorLinks> links(Connection& c, std::optional<qint64> id) {
    auto rs = selectById(c, QStringLiteral("select [6], [8], [9] from data where ID = ?"), id);
    if (!rs)
        return std::nullopt;
    return IndicatorLinks{*id, rs->amount(0), wholeNumber(rs->text(1)), wholeNumber(rs->text(2))};
}

std::optional<IndicatorSummary> summary(Connection& c, qint64 id) {
    auto rs =
        selectById(c, QStringLiteral("select b, c, [5], [6], [7], h from data where ID = ?"), id);
    if (!rs)
        return std::nullopt;
    return IndicatorSummary{rs->text(0),   rs->text(1),   rs->amount(2),
                            rs->amount(3), rs->amount(4), rs->text(5)};
}

qint64 insert(Connection& c, const IndicatorFields& fields, Money allocated, Money balance,
              qint64 parentMarker, const QString& user, const QDate& day) {
    Fields row = fieldsOf(fields);
    addBalance(row, allocated, balance);
    row.emplace_back(QStringLiteral("8"), parentMarker);
    row.emplace_back(QStringLiteral("9"), 0);
    row.emplace_back(QStringLiteral("j"), user);
    row.emplace_back(QStringLiteral("day1"), storedDate(day));
    return c.insert(kTable, row);
}

// The row built here holds no [8], [9], j or day1, so the tree links, user and day are not part of
// an edit.
bool update(Connection& c, qint64 id, const IndicatorFields& fields, Money allocated,
            Money balance) {
    Fields row = fieldsOf(fields);
    addBalance(row, allocated, balance);
    return c.updateById(kTable, id, row);
}

bool setBalance(Connection& c, qint64 id, Money allocated, Money balance) {
    Fields row;
    addBalance(row, allocated, balance);
    return c.updateById(kTable, id, row);
}

bool setSubCount(Connection& c, qint64 id, qint64 subCount, bool asParent) {
    Fields row;
    // Without asParent, [8] is left out of the write, so lowering a count leaves the marker as it
    // is.
    if (asParent)
        row.emplace_back(QStringLiteral("8"), 0);
    row.emplace_back(QStringLiteral("9"), subCount);
    return c.updateById(kTable, id, row);
}

bool remove(Connection& c, qint64 id) {
    return c.deleteById(kTable, id);
}

// The order set here, texts, then [1] to [9], j and day1, is the one append() must fill; change
// both together.
Appender::Appender(Connection& c) {
    QStringList columns = LedgerColumns::Layout::standard().textNames();
    for (int k = 1; k <= 9; ++k)
        columns << QString::number(k);
    columns << QStringLiteral("j") << QStringLiteral("day1");
    m_insert = std::make_unique<PreparedInsert>(c, kTable, columns);
}

Appender::~Appender() = default;

qint64 Appender::append(const IndicatorFields& f, qint64 parentMarker, qint64 subCount,
                        const QString& user, const QDate& day) {
    QVariantList values;
    // The 11 are the four amounts, the five values [5] to [9], the user and the day.
    values.reserve(int(f.texts.size()) + 11);
    // A null QString would be bound as NULL, so it is replaced by an empty, non-null text.
    for (const QString& text : f.texts)
        values << (text.isNull() ? QStringLiteral("") : text);
    for (Money amount : f.amounts)
        values << amount.toStored();
    const QVariant total = f.total().toStored();
    // Amounts of 10, 20, 0 and 5 give [5] = 35, [6] = 0 and [7] = 35: nothing is allocated yet.
    values << total << 0 << total << parentMarker << subCount;
    values << (user.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(user));
    values << storedDate(day);
    return m_insert->insert(values);
}

QStringList distinctValues(Connection& c, char column) {
    return distinctColumnValues(c, kTable, column);
}

} // namespace IndicatorStore

} // namespace velmora
