#pragma once

#include "gui/views/ColumnView.h"

#include <QObject>
#include <QString>
#include <functional>
#include <span>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace velmora {

class Dialogs;
class FileOpener;
class GridControl;

// What the ledger window and the allocation list share around their grid:
// the right-click menu and its hide-column items, the alternating row
// colours, the header and the column widths of the list's view, sorting on
// a header click, the grid workbook export and the window's messages.
class ListWindow : public QObject {
    Q_OBJECT
public:
    // `hidden` and `shares` are the state's per-column arrays of the list;
    // `usableWidth`, when given, receives the usable width at each layout.
    ListWindow(QWidget& window, GridControl& grid, const ListView& view, Dialogs& dialogs,
               std::span<int> hidden, std::span<float> shares, float* usableWidth = nullptr);

    // The grid's right-click menu (objectName "菜单").
    QMenu* menu() const { return m_menu; }
    // An item named by its text, shown or not; a separator, shown or not.
    static QAction* item(QMenu* menu, const QString& text, bool shown = true);
    static void separator(QMenu* menu, bool shown = true);
    // The hide-column items of the view, unseen and checkable, in grid
    // order, then the loose ones; each sets its hidden flag and lays out the
    // columns again.
    void addHideItems();

    // At creation: alternating rows, the first shares, the header.
    void startLook();
    void setupHeader();
    void setColumnWidths();
    // With the widths of the view, `column` is widened to what its texts
    // need, as far as `donors` (in this order) can give: each the width its
    // own texts and caption leave, a Rest column down to its caption. Laid
    // out again with every setColumnWidths().
    void fitToText(int column, std::vector<int> donors);

    // A click on a header cell of `column`: the direction toggles between ""
    // and " desc", and the sort key follows the column (`keyOf` gives it,
    // keeping the current key for a column that sorts by nothing).
    static void toggleSort(QString& sortKey, QString& sortOrder, int column,
                           const std::function<QString(int, const QString&)>& keyOf);

    // The grid workbook: `titles` in the first rows, the columns given, and
    // `trailer` (sheet column, text) after the last row.
    void exportGrid(const QStringList& titles, const std::vector<int>& columns,
                    const std::vector<std::pair<int, QString>>& trailer, FileOpener& opener);

    void reportError(const QString& message);

    // The list's layout: the grid from `top`, `gridHeight` high and as wide
    // as the window less its frame; the totals bar under it; the filter
    // panel 30 below the grid, as wide as the window less 20, its caption on
    // its top edge; then the column widths.
    void layOut(QWidget& totals, QWidget& panel, QWidget& caption, int top, int width,
                int gridHeight);

    // A read of the list's rows under the wait cursor: `readAndFill` reads
    // and shows them; a DbError it throws is said to the clerk. False then.
    bool read(const std::function<void()>& readAndFill);

private:
    void gridButtonReleased(bool right);

    QWidget& m_window;
    GridControl& m_grid;
    const ListView& m_view;
    Dialogs& m_dialogs;
    std::span<int> m_hidden;
    std::span<float> m_shares;
    float* m_usableWidth;
    QMenu* m_menu;
    int m_fitted = -1;
    std::vector<int> m_donors;
    bool m_relayOutPending = false;
};

} // namespace velmora
