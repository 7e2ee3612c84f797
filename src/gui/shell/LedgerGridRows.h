#pragma once

#include "core/ledger/LedgerFill.h"
#include "gui/grid/GridModel.h"
#include "gui/views/LedgerView.h"

#include <array>

namespace velmora {

// The ledger grid's body: the typed rows of a ledger read, whose texts are
// made when the grid asks for them. The texts of the rows asked for last
// (in practice the rows drawn) are kept in a small cache, so repainting does
// not make them again.
class LedgerGridRows final : public GridRows {
public:
    explicit LedgerGridRows(LedgerGrid::LedgerRows rows = {},
                            const ListView& view = LedgerView::view());

    const LedgerGrid::LedgerRows& rows() const { return m_rows; }
    // For typed changes, inside GridControl::changeBodyRows() or
    // insertBodyRows(); the cache is let go.
    LedgerGrid::LedgerRows& edit();

    int count() const override { return m_rows.size(); }
    QString text(int row, int column) const override;
    void setText(int row, int column, const QString& text) override;
    void insertBlank(int row, int count) override;
    void remove(int row, int count) override;
    void resize(int count) override;
    // As the ledger's view gives it.
    int alignment(int column) const override;

private:
    static constexpr int kCachedRows = 64;
    struct CachedRow {
        int row = -1;
        std::uint32_t made = 0; // bit c: texts[c] is made
        std::array<QString, LedgerGrid::kMaxColumns> texts;
    };

    void forget() const;

    LedgerGrid::LedgerRows m_rows;
    const ListView& m_view;
    mutable std::array<CachedRow, kCachedRows> m_cache;
};

// The ledger body of a grid, when it has one.
LedgerGridRows* ledgerRowsOf(GridRows& body);

} // namespace velmora
