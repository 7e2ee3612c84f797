/*
 * Shows the deleted ledger records in a grid and lets the user put one back or give them all up.
 * The constructor opens the window's own connection, builds the grid and buttons and ends with a
 * first reload, so the grid must exist before that call. Reloading fills m_rows and then the grid
 * from the same entries, and current() relies on this match to turn a grid row into an entry.
 * Restoring and emptying go through RecycleBin, show its outcome message and read the bin again.
 */
#include "gui/recycle/RecycleBinWindow.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/ledger/RecycleBin.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/Dialogs.h"
#include "gui/grid/GridControl.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace velmora {

namespace {

constexpr int kHeaderRows = 1;
// In the order of the Column enum; together 940 pixels, which fits the window's initial width of
// 980.
constexpr int kWidths[] = {80, 70, 560, 80, 150};

QPushButton* commandButton(QWidget* parent, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromUtf8(text));
    // Inside a QDialog push buttons are auto-default, so Enter could otherwise trigger a restore
    // or the emptying.
    b->setAutoDefault(false);
    return b;
}

} // namespace

RecycleBinWindow::RecycleBinWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                                   QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock) {
    setObjectName(QStringLiteral("RecycleBinWindow"));
    setWindowTitle(QStringLiteral("回收站"));
    m_connection = Connection::open(m_state.databasePath, QStringLiteral("RecycleBinWindow"));
    resize(980, 480);

    m_grid = new GridControl(Columns, kHeaderRows, 0, 22, this);
    m_grid->setObjectName(QStringLiteral("回收站表"));
    static const char16_t* captions[] = {u"类别", u"原ID", u"删除内容", u"删除人", u"删除时间"};
    for (int k = 0; k < Columns; ++k) {
        m_grid->setCellText(0, k, QString::fromUtf16(captions[k]));
        m_grid->setColumnWidth(k, kWidths[k]);
    }
    m_grid->setAlignment(0, 0, 0, Columns - 1, 2);

    auto* restore = commandButton(this, "恢复");
    auto* empty = commandButton(this, "清空回收站");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(restore);
    buttons->addStretch(1);
    buttons->addWidget(empty);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    // a ledger opened for reading only lists, and changes nothing
    restore->setEnabled(!m_state.readOnly);
    empty->setEnabled(!m_state.readOnly);
    empty->setVisible(m_state.isAdministrator());
    connect(restore, &QPushButton::clicked, this, &RecycleBinWindow::restoreCurrent);
    connect(empty, &QPushButton::clicked, this, &RecycleBinWindow::emptyBin);
    reload();
}

RecycleBinWindow::~RecycleBinWindow() = default;

// When reading fails, m_rows and the grid both keep their former contents and so still match.
void RecycleBinWindow::reload() {
    const int row = m_grid->currentRow();
    try {
        m_rows = RecycleBin::entries(*m_connection);
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    // One flat list, row after row, so each entry must push exactly Columns texts in enum order or
    // all later cells shift.
    std::vector<QString> cells;
    cells.reserve(m_rows.size() * Columns);
    for (const RecycleEntry& e : m_rows) {
        cells.push_back(RecycleBin::kindText(e.kind));
        cells.push_back(QString::number(e.originalId));
        cells.push_back(e.what);
        cells.push_back(e.user);
        cells.push_back(e.at);
    }
    m_grid->setBodyRows(kHeaderRows, std::move(cells));
    // With no entries the upper bound would fall below the lower one, which std::clamp does not
    // allow. Otherwise the selection stays near its old place: with three entries and row 3
    // current, restoring that one leaves rows 1 and 2, and row 2 becomes current.
    if (!m_rows.empty())
        m_grid->setCurrentCell(std::clamp(row, kHeaderRows, m_grid->rowCount() - 1), Kind);
}

// Grid row 3 is m_rows[2], as the header takes row 0. The pointer goes into m_rows and is good
// only until the next reload.
const RecycleEntry* RecycleBinWindow::current() const {
    const int k = m_grid->currentRow() - kHeaderRows;
    return k >= 0 && k < int(m_rows.size()) ? &m_rows[size_t(k)] : nullptr;
}

void RecycleBinWindow::restoreCurrent() {
    const RecycleEntry* entry = current();
    if (!entry) {
        m_dialogs.message(this, QStringLiteral("请先选择要恢复的记录！"));
        return;
    }
    WriteOutcome outcome;
    try {
        outcome = RecycleBin::restore(*m_connection, *entry, m_state.currentUser, m_clock.now());
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    // Nothing is announced through ledgerChanged here, but the list is still read again to show
    // the bin as it now stands.
    if (!outcome.done()) {
        m_dialogs.message(this, outcome.message);
        reload();
        return;
    }
    // From here on `entry` dangles, because m_rows has been replaced; only `outcome` may be used.
    reload();
    emit ledgerChanged(outcome.changed);
    m_dialogs.message(this, outcome.message);
}

void RecycleBinWindow::emptyBin() {
    if (m_rows.empty()) {
        m_dialogs.message(this, QStringLiteral("回收站是空的。"));
        return;
    }
    if (!m_dialogs.confirm(
            this,
            QStringLiteral("确定清空回收站？清空后其中的%1条记录不能再恢复。").arg(m_rows.size())))
        return;
    WriteOutcome outcome;
    try {
        outcome = RecycleBin::empty(*m_connection, m_state.programDirectory, m_state.currentUser,
                                    m_clock.now());
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    reload();
    m_dialogs.message(this, outcome.message);
}

} // namespace velmora
