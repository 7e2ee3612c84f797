#pragma once

#include "core/details/DetailsRows.h"
#include "gui/grid/GridModel.h"
#include "gui/views/DetailsView.h"

namespace velmora {

// The allocation list's body: the typed rows of a details read, whose texts
// are made when the grid asks for them.
class DetailsGridRows final : public GridRows {
public:
    explicit DetailsGridRows(DetailsGrid::DetailsRows rows = {},
                             const ListView& view = DetailsView::view())
        : m_rows(std::move(rows)), m_view(view) {}

    const DetailsGrid::DetailsRows& rows() const { return m_rows; }

    int count() const override { return m_rows.size(); }
    QString text(int row, int column) const override { return m_rows.text(row, column); }
    void setText(int row, int column, const QString& text) override {
        m_rows.setText(row, column, text);
    }
    void insertBlank(int row, int count) override { m_rows.insertBlank(row, count); }
    void remove(int row, int count) override { m_rows.remove(row, count); }
    void resize(int count) override { m_rows.resize(count); }
    // As the list's view gives it.
    int alignment(int column) const override { return ColumnViews::alignment(m_view, column); }
    bool slowToFree() const override { return m_rows.size() >= 20000; }

private:
    DetailsGrid::DetailsRows m_rows;
    const ListView& m_view;
};

} // namespace velmora
