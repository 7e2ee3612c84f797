/*
 * Runs a grid inside its window: builds the right-click menu, sets column widths, places the
 * widgets around the grid and wraps reads and exports. The view, hidden flags and shares are used
 * in place, so they must outlive this object. Layout, the hide-column items and model changes
 * after fitToText() all end in setColumnWidths(), which works from the shares. startLook()
 * therefore has to come before the first layout, since it fills them.
 */
#include "gui/views/ListWindow.h"

#include "core/db/LedgerSelect.h"
#include "gui/common/Dialogs.h"
#include "gui/common/WaitCursor.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportCommands.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

const QColor kAltGrey(236, 236, 236);
const QColor kWhite(255, 255, 255);

} // namespace

ListWindow::ListWindow(QWidget& window, GridControl& grid, const ListView& view, Dialogs& dialogs,
                       std::span<int> hidden, std::span<float> shares, float* usableWidth)
    : QObject(&window), m_window(window), m_grid(grid), m_view(view), m_dialogs(dialogs),
      m_hidden(hidden), m_shares(shares), m_usableWidth(usableWidth), m_menu(new QMenu(&window)) {
    m_menu->setObjectName(QStringLiteral("菜单"));
    connect(&m_grid, &GridControl::leftButtonReleased, this, [this] { gridButtonReleased(false); });
    connect(&m_grid, &GridControl::rightButtonReleased, this, [this] { gridButtonReleased(true); });
}

QAction* ListWindow::item(QMenu* menu, const QString& text, bool shown) {
    QAction* a = menu->addAction(text);
    a->setObjectName(text);
    a->setVisible(shown);
    return a;
}

void ListWindow::separator(QMenu* menu, bool shown) {
    menu->addSeparator()->setVisible(shown);
}

void ListWindow::addHideItems() {
    auto add = [this](const char16_t* text, int slot, bool hideBreak) {
        if (hideBreak)
            separator(m_menu, false);
        QAction* a = item(m_menu, QString::fromUtf16(text), false);
        a->setCheckable(true);
        // The check mark has already flipped when triggered arrives, so isChecked() is the new
        // state. A slot past the end of m_hidden stores nothing.
        connect(a, &QAction::triggered, this, [this, a, slot] {
            if (slot < int(m_hidden.size()))
                m_hidden[size_t(slot)] = a->isChecked() ? 1 : 0;
            setColumnWidths();
        });
    };
    for (const ColumnView& c : m_view.columns)
        if (c.hideItem)
            add(c.hideItem, c.key, c.hideBreak);
    for (const ListView::LooseItem& loose : m_view.looseHideItems)
        add(loose.text, loose.slot, loose.hideBreak);
}

void ListWindow::startLook() {
    m_grid.setAlternatingRowColors(true, kAltGrey, kWhite);
    ColumnViews::initialShares(m_view, m_shares);
    setupHeader();
}

void ListWindow::setupHeader() {
    ColumnViews::setupHeader(m_view, m_grid);
}

// The first call connects to the model the grid has at that moment, so the model must be set
// beforehand; later calls only replace the column and donors and lay out again.
void ListWindow::fitToText(int column, std::vector<int> donors) {
    if (m_fitted < 0) {
        // new texts: the widths again, once, when the change is done
        const auto relayOut = [this] {
            if (m_relayOutPending)
                return;
            m_relayOutPending = true;
            // Changes made before the event loop runs again share one layout: 500 rows inserted
            // one by one cost one pass, not 500. The flag drops first so that a change during the
            // layout can queue another.
            QTimer::singleShot(0, this, [this] {
                m_relayOutPending = false;
                setColumnWidths();
            });
        };
        QAbstractItemModel* model = m_grid.model();
        connect(model, &QAbstractItemModel::modelReset, this, relayOut);
        connect(model, &QAbstractItemModel::rowsInserted, this, relayOut);
        connect(model, &QAbstractItemModel::dataChanged, this,
                [relayOut](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    // An empty role list means any role may have changed.
                    if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                        relayOut();
                });
    }
    m_fitted = column;
    m_donors = std::move(donors);
    setColumnWidths();
}

namespace {

const ColumnView* lookOf(const ListView& view, int column) {
    for (const ColumnView& c : view.columns)
        if (c.key == column)
            return &c;
    return nullptr;
}

} // namespace

void ListWindow::setColumnWidths() {
    std::vector<int> widths = ColumnViews::widths(m_view, m_grid.width(), m_shares, m_usableWidth);
    if (m_fitted >= 0 && size_t(m_fitted) < widths.size() && widths[size_t(m_fitted)] > 0) {
        int wanted = m_grid.textWidth(m_fitted) - widths[size_t(m_fitted)];
        const QFontMetrics metrics(m_grid.font());
        // Pixels only move between columns, so the total stays. With the fitted column at 80 and
        // its texts needing 120, wanted is 40: a donor of 100 that keeps 75 gives 25, the next of
        // 60 that keeps 30 gives the last 15.
        for (const int donor : m_donors) {
            const ColumnView* look = lookOf(m_view, donor);
            if (wanted <= 0 || !look || size_t(donor) >= widths.size())
                continue;
            const int caption =
                look->caption ? metrics.horizontalAdvance(QString::fromUtf16(look->caption)) + 6
                              : 0;
            const int keeps = look->width == ColumnView::Width::Rest
                                  ? caption
                                  : std::max(caption, m_grid.textWidth(donor));
            // A donor already narrower than what it keeps gives 0 and is not widened.
            const int gives = std::clamp(widths[size_t(donor)] - keeps, 0, wanted);
            widths[size_t(donor)] -= gives;
            widths[size_t(m_fitted)] += gives;
            wanted -= gives;
        }
    }
    for (size_t c = 0; c < widths.size(); ++c)
        if (widths[c] >= 0)
            m_grid.setColumnWidth(int(c), widths[c]);
}

// The direction flips whichever column is clicked, so moving from a column sorted with "" to
// another sorts the new one with " desc".
void ListWindow::toggleSort(QString& sortKey, QString& sortOrder, int column,
                            const std::function<QString(int, const QString&)>& keyOf) {
    sortOrder = toggledSortOrder(sortOrder);
    sortKey = keyOf(column, sortKey);
}

void ListWindow::exportGrid(const QStringList& titles, const std::vector<int>& columns,
                            const std::vector<std::pair<int, QString>>& trailer,
                            FileOpener& opener) {
    ReportCommands::GridSheet sheet;
    sheet.titles = titles;
    sheet.columns = columns;
    sheet.trailer = trailer;
    ReportCommands::exportGrid(&m_window, m_grid, sheet, m_dialogs, opener);
}

void ListWindow::reportError(const QString& message) {
    m_dialogs.message(&m_window, message);
}

void ListWindow::gridButtonReleased(bool right) {
    // The row under the pointer becomes current before the menu opens, so its commands find the
    // clicked row. Off the rows, the current row stays.
    const int under = m_grid.rowUnderPointer();
    if (under >= 0 && under != m_grid.currentRow())
        m_grid.setCurrentCell(under, 0);
    if (right)
        m_menu->popup(QCursor::pos());
}

// Each step reads geometry set before it, and the widths come last because they depend on the
// grid's new width. With top 60, width 1000 and gridHeight 500, the grid is 994 wide, the totals
// start at 560, the panel at 590 and the caption at 583.
void ListWindow::layOut(QWidget& totals, QWidget& panel, QWidget& caption, int top, int width,
                        int gridHeight) {
    m_grid.setGeometry(m_grid.x(), top, width - 6, gridHeight);
    const int gridBottom = m_grid.y() + m_grid.height();
    totals.setGeometry(totals.x(), gridBottom, m_grid.width(), totals.height());
    panel.setGeometry(panel.x(), gridBottom + 30, width - 20, panel.height());
    caption.move(panel.x() + 18, panel.y() - 7);
    caption.raise();
    setColumnWidths();
}

bool ListWindow::read(const std::function<void()>& readAndFill) {
    WaitCursor wait;
    try {
        readAndFill();
    } catch (const DbError& e) {
        // Ends the wait cursor before the message waits for the clerk.
        wait.release();
        reportError(e.message());
        return false;
    }
    return true;
}

} // namespace velmora
