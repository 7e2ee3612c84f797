#include "core/details/DetailsQuery.h"

#include "core/db/AllocationStore.h"
#include "core/db/DirectRead.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"

namespace velmora {

// ------------------------------------------------------------ the query

namespace DetailsQuery {

Statement compose(const DetailsFilters& f, const QString& sortColumn, const QString& sortOrder) {
    const QString column = isSortColumn(sortColumn) ? sortColumn : QStringLiteral("id");
    return DetailsSelect::filtered(DetailsGrid::selectList(), f, column,
                                   sortOrder.trimmed() == QLatin1String("desc"));
}

QString caption(const QString& indicatorId) {
    if (indicatorId.isEmpty())
        return QStringLiteral("全部指标下达明细");
    return QStringLiteral("项目ID为‘") + indicatorId + QStringLiteral("’的指标下达明细");
}

QString sortColumnForHeader(int gridColumn, const QString& current) {
    for (const DetailsGrid::ColumnDef& c : DetailsGrid::kDetails)
        if (c.key == gridColumn && c.sortKey)
            return QString::fromLatin1(c.sortKey);
    return current;
}

bool isSortColumn(const QString& column) {
    for (const DetailsGrid::ColumnDef& c : DetailsGrid::kDetails)
        if (c.sortKey && column == QLatin1String(c.sortKey))
            return true;
    return false;
}

QStringList subjectNameItems(Connection& connection) {
    return QStringList{QString()} + AllocationStore::distinctValues(connection, 'c');
}

QStringList subjectCodeItems(Connection& connection) {
    QStringList out{QString()};
    for (const QString& y : AllocationStore::distinctValues(connection, 'y'))
        out << wholeNumberText(numberValue(y));
    return out;
}

} // namespace DetailsQuery

// ------------------------------------------------------------- the grid

namespace DetailsGrid {

QString selectList() {
    QStringList fields;
    for (const ColumnDef& c : kDetails)
        if (c.field)
            fields << QLatin1String(c.field);
    return fields.join(QLatin1Char(','));
}

std::vector<int> exportColumns(std::span<const int> hidden) {
    std::vector<int> out;
    for (int key = 0; key < kColumns; ++key)
        for (const ColumnDef& c : kDetails)
            if (c.key == key && c.exported &&
                !(key < int(hidden.size()) && hidden[size_t(key)] == 1))
                out.push_back(key);
    return out;
}

std::vector<QString> readRows(Connection& connection, const Statement& statement, Money* total) {
    using V = ColumnDef::Value;
    DirectRead read(connection, statement.sql, statement.params);
    std::vector<QString> out;
    Money sum;
    int codeResult = -1;
    for (int k = 0, result = 0; k < kColumns; ++k) {
        if (kDetails[size_t(k)].value == V::Code)
            codeResult = result;
        result += kDetails[size_t(k)].field ? 1 : 0;
    }
    while (read.next()) {
        const size_t base = out.size();
        out.resize(base + kColumns);
        QString* cells = out.data() + base;
        int result = 0;
        for (const ColumnDef& c : kDetails) {
            QString& cell = cells[c.key];
            switch (c.value) {
            case V::Blank:
                break;
            case V::Text:
                cell = read.text(result);
                break;
            case V::CodeAndName:
                if (codeResult >= 0 && read.number(codeResult) > 0)
                    cell = read.wholeText(codeResult);
                cell += read.text(result);
                break;
            case V::Amount: {
                const Money amount = read.amount(result);
                sum += amount;
                cell = FormatAmount(amount);
                break;
            }
            case V::Whole:
                cell = read.wholeText(result);
                break;
            case V::Day:
                cell = FormatDate(read.text(result));
                break;
            case V::Code:
                if (read.number(result) > 0)
                    cell = read.wholeText(result);
                break;
            }
            result += c.field ? 1 : 0;
        }
    }
    if (total)
        *total = sum;
    return out;
}

QString totalText(Money total) {
    return QStringLiteral("下达指标合计：") + FormatAmount(total);
}

} // namespace DetailsGrid

} // namespace velmora
