#pragma once

#include "core/details/DetailsQuery.h"

#include <QString>
#include <memory>
#include <vector>

namespace velmora {

struct Statement;

namespace DetailsGrid {

// The rows of an allocation list read, typed as the column table keeps them:
// the texts, the amount as Money, the whole numbers as numbers. Their grid
// texts are made when asked. A row the grid edits (a text set, a blank row
// put in) keeps the texts it was given.
class DetailsRows {
public:
    DetailsRows();
    DetailsRows(DetailsRows&&) noexcept;
    DetailsRows& operator=(DetailsRows&&) noexcept;
    ~DetailsRows();

    int size() const { return int(m_rows.size()); }
    // What grid column `column` of row `row` shows.
    QString text(int row, int column) const;
    Money amount(int row) const;
    // The sum of the amounts read.
    Money total() const { return m_total; }

    // The grid's edits.
    void setText(int row, int column, const QString& text);
    void insertBlank(int row, int count);
    void remove(int row, int count);
    void resize(int count);

    // Runs a details statement (DbError when it fails).
    static DetailsRows read(Connection& connection, const Statement& statement);

private:
    struct Row {
        std::vector<QString> texts; // the Text, CodeAndName and Day columns
        std::vector<qint64> wholes; // the Whole and Code columns
        Money amount;
        // the texts shown, once the grid has set one or the row is blank
        std::unique_ptr<std::vector<QString>> shown;
    };
    std::vector<Row> m_rows;
    Money m_total;
};

} // namespace DetailsGrid

} // namespace velmora
