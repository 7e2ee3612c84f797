#include "gui/views/ListWindow.h"

#include "core/db/LedgerSelect.h"
#include "gui/common/Dialogs.h"
#include "gui/common/WaitCursor.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportCommands.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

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

void ListWindow::setColumnWidths() {
    const std::vector<int> widths =
        ColumnViews::widths(m_view, m_grid.width(), m_shares, m_usableWidth);
    for (size_t c = 0; c < widths.size(); ++c)
        if (widths[c] >= 0)
            m_grid.setColumnWidth(int(c), widths[c]);
}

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
    const int under = m_grid.rowUnderPointer();
    if (under >= 0 && under != m_grid.currentRow())
        m_grid.setCurrentCell(under, 0);
    if (right)
        m_menu->popup(QCursor::pos());
}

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
        wait.release();
        reportError(e.message());
        return false;
    }
    return true;
}

} // namespace velmora
