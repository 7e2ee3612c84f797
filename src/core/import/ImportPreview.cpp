#include "core/import/ImportPreview.h"

#include "core/db/Schema.h"

#include <cstdlib>

namespace velmora::ImportPreview {

namespace {

const char16_t* const kHeaders[] = {u"序号",       u"单位名称",     u"项目名称", u"指标来源",
                                    u"分类科目ID", u"分类科目名称", u"上年结转", u"年初预算安排",
                                    u"调整预算",   u"本年追加",     u"经济分类", u"备注"};

} // namespace

QStringList headers() {
    QStringList out;
    for (const char16_t* h : kHeaders)
        out << QString::fromUtf16(h);
    return out;
}

std::array<int, kSheetColumns + 1> columnWidths() {
    return {30, 110, 100, 100, 70, 110, 80, 80, 80, 80, 60, 60};
}

const std::array<std::pair<int, const char*>, 7>& textColumns() {
    static const std::array<std::pair<int, const char*>, 7> columns{{{UnitA, "a"},
                                                                     {ProjectB, "b"},
                                                                     {SourceC, "c"},
                                                                     {CodeD, "i"},
                                                                     {SubjectE, "d"},
                                                                     {EconomicJ, "h"},
                                                                     {RemarkK, "g"}}};
    return columns;
}

QString plainAmount(Money amount) {
    const std::int64_t cents = amount.cents();
    const std::uint64_t magnitude =
        cents < 0 ? std::uint64_t(0) - std::uint64_t(cents) : std::uint64_t(cents);
    QString text = QString::number(magnitude / 100);
    const unsigned fraction = unsigned(magnitude % 100);
    if (fraction != 0) {
        text += QLatin1Char('.') + QString::number(fraction / 10);
        if (fraction % 10 != 0)
            text += QString::number(fraction % 10);
    }
    return cents < 0 ? QLatin1Char('-') + text : text;
}

PreviewRow fromCells(const std::array<QString, kSheetColumns>& cells) {
    PreviewRow row;
    for (int c = 0; c < kSheetColumns; ++c)
        row.cells[size_t(c)] = cells[size_t(c)].trimmed();
    for (size_t k = 0; k < 4; ++k) {
        QString& cell = row.cells[kFirstAmountColumn + k];
        if (cell.isEmpty())
            continue;
        if (const auto amount = Money::parse(cell)) {
            row.amounts[k] = *amount;
            cell = plainAmount(*amount);
        } else {
            row.notNumber[k] = true;
        }
    }
    return row;
}

std::vector<PreviewRow> fromSheet(const SheetRows& rows) {
    std::vector<PreviewRow> out;
    if (rows.size() > 1)
        out.reserve(rows.size() - 1);
    bool header = true;
    for (const SheetRow& row : rows) {
        if (header) {
            header = false; // the column names
            continue;
        }
        PreviewRow preview = fromCells(row.cells);
        bool any = false;
        for (const QString& cell : preview.cells)
            any = any || !cell.isEmpty();
        if (any)
            out.push_back(std::move(preview));
    }
    return out;
}

int notNumberCount(const std::vector<PreviewRow>& rows) {
    int n = 0;
    for (const PreviewRow& row : rows)
        for (bool flag : row.notNumber)
            n += flag ? 1 : 0;
    return n;
}

QStringList problems(const std::vector<PreviewRow>& rows) {
    const QStringList names = headers();
    QStringList out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const QString where = QStringLiteral("第%1行").arg(r + 1);
        for (const auto& [column, dataColumn] : textColumns()) {
            const QString problem =
                schema::widthProblem(QStringLiteral("data"), QLatin1String(dataColumn),
                                     names[column + 1], rows[r].cells[size_t(column)]);
            if (!problem.isEmpty())
                out << where + problem;
        }
        for (size_t k = 0; k < 4; ++k) {
            if (rows[r].amounts[k].exceedsLimit())
                out << where + QStringLiteral("“%1”超出范围：最多%2。")
                                   .arg(names[int(kFirstAmountColumn + k) + 1],
                                        FormatAmount(Money::fromCents(Money::kLimitCents)));
        }
    }
    return out;
}

} // namespace velmora::ImportPreview
