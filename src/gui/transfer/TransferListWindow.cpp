/*
 * Shows the ledger's transfers in a grid and runs three commands on the current row: reversing it
 * through TransferCommit, and previewing or exporting its notice through TransferNoticeCommands.
 * reload() fills m_rows and the grid from the same list in the same order, which lets current()
 * turn a grid row into a record by taking off the header row. A reversal reloads the list before
 * it signals ledgerChanged and shows its result. Database errors while listing or reversing become
 * messages; one raised while connecting leaves the constructor.
 */
#include "gui/transfer/TransferListWindow.h"

#include "core/db/Connection.h"
#include "core/money/Money.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/transfer/TransferCommit.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/grid/GridControl.h"
#include "gui/transfer/TransferNoticeCommands.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Record k of m_rows stands in grid row k + 1; reload() and current() must use the same offset.
constexpr int kHeaderRows = 1;
// each column's width at least; wider where its texts need it
constexpr int kWidths[] = {130, 80, 100, 130, 100, 130, 100, 150, 60, 160};

QPushButton* commandButton(QWidget* parent, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromUtf8(text));
    b->setAutoDefault(false);
    return b;
}

// What the last column says of a transfer: the one that reversed it, or
// the one it reverses (`numbers`: each listed transfer's number by its id).
QString reversalText(const TransferRecord& r, const QHash<qint64, QString>& numbers) {
    // A partner missing from `numbers` is named by its id, so id 7 reads "ID 7" instead of leaving
    // the cell half empty.
    const auto numberOf = [&numbers](qint64 id) {
        return numbers.value(id, QStringLiteral("ID %1").arg(id));
    };
    // Tested first: a record holding both links tells only which transfer reversed it.
    if (r.reversedBy)
        return QStringLiteral("已冲回：") + numberOf(*r.reversedBy);
    if (r.reverses)
        return QStringLiteral("冲回：") + numberOf(*r.reverses);
    return QString();
}

} // namespace

// m_opener starts as the desktop opener and may be replaced through setFileOpener(). The
// connection is opened before the widgets are built, and reload() comes last because it needs both
// the connection and the grid.
TransferListWindow::TransferListWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                                       QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock),
      m_opener(&DesktopFileOpener()) {
    setObjectName(QStringLiteral("TransferListWindow"));
    setWindowTitle(QStringLiteral("指标调剂记录"));
    m_connection = Connection::open(m_state.databasePath, QStringLiteral("TransferListWindow"));
    resize(1180, 520);

    m_grid = new GridControl(Columns, kHeaderRows, 0, 22, this);
    m_grid->setObjectName(QStringLiteral("调剂记录表"));
    static const char16_t* captions[] = {u"文号",     u"日期",     u"调出单位", u"调出项目",
                                         u"调入单位", u"调入项目", u"金额",     u"调剂理由",
                                         u"操作员",   u"冲回情况"};
    for (int k = 0; k < Columns; ++k) {
        m_grid->setCellText(0, k, QString::fromUtf16(captions[k]));
        m_grid->setColumnWidth(k, kWidths[k]);
    }
    m_grid->setAlignment(0, 0, 0, Columns - 1, 2);

    auto* reverse = commandButton(this, "冲回调剂");
    auto* print = commandButton(this, "打印调剂通知单");
    auto* exportNotice = commandButton(this, "导出调剂通知单");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reverse);
    buttons->addStretch(1);
    buttons->addWidget(print);
    buttons->addWidget(exportNotice);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    // a ledger opened for reading only lists and prints, and changes nothing
    reverse->setEnabled(!m_state.readOnly);
    connect(reverse, &QPushButton::clicked, this, &TransferListWindow::reverseCurrent);
    connect(print, &QPushButton::clicked, this, &TransferListWindow::printCurrent);
    connect(exportNotice, &QPushButton::clicked, this, &TransferListWindow::exportCurrent);
    reload();
}

TransferListWindow::~TransferListWindow() = default;

// Restores the current row by its position, not by the transfer's id, so it is read before the
// grid is refilled.
void TransferListWindow::reload() {
    const int row = m_grid->currentRow();
    try {
        // When list() throws, the assignment does not happen: m_rows and the grid both keep the
        // former list and still match each other.
        m_rows = TransferStore::list(*m_connection);
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    std::vector<QString> cells;
    cells.reserve(m_rows.size() * Columns);
    // Filled in a pass of its own, because a transfer's partner may stand further down the list
    // than the transfer itself.
    QHash<qint64, QString> numbers;
    for (const TransferRecord& r : m_rows)
        numbers.insert(r.id, r.number);
    // The cells form one flat list, `Columns` to a record; the order of the pushes must follow the
    // Column enum and the captions.
    for (const TransferRecord& r : m_rows) {
        cells.push_back(r.number);
        cells.push_back(r.day.toString(QStringLiteral("yyyy-MM-dd")));
        cells.push_back(r.sourceUnit);
        cells.push_back(r.sourceProject);
        cells.push_back(r.targetUnit);
        cells.push_back(r.targetProject);
        cells.push_back(FormatAmount(r.amount));
        cells.push_back(r.reason);
        cells.push_back(r.user);
        cells.push_back(reversalText(r, numbers));
    }
    m_grid->setBodyRows(kHeaderRows, std::move(cells));
    // a number or a name is read whole: the list scrolls sideways instead
    for (int k = 0; k < Columns; ++k)
        m_grid->setColumnWidth(k, std::max(kWidths[k], m_grid->textWidth(k)));
    // An empty list has no body row to align or select, and std::clamp needs its lower bound not
    // above its upper one. With 3 records the body rows are 1 to 3: a former row 5 becomes 3, and
    // the header row 0 becomes 1.
    if (!m_rows.empty()) {
        m_grid->setAlignment(kHeaderRows, Amount, m_grid->rowCount() - 1, Amount, 3);
        m_grid->setCurrentCell(std::clamp(row, kHeaderRows, m_grid->rowCount() - 1), Number);
    }
}

const TransferRecord* TransferListWindow::current() const {
    // The header row gives -1 and so no record. The pointer returned points into m_rows and is
    // good only until the next reload().
    const int k = m_grid->currentRow() - kHeaderRows;
    return k >= 0 && k < int(m_rows.size()) ? &m_rows[size_t(k)] : nullptr;
}

void TransferListWindow::reverseCurrent() {
    const TransferRecord* r = current();
    if (!r) {
        m_dialogs.message(this, QStringLiteral("请先选择要冲回的调剂记录！"));
        return;
    }
    if (!m_dialogs.confirm(
            this,
            QStringLiteral("确定要冲回调剂“%1”（%2）吗？").arg(r->number, FormatAmount(r->amount))))
        return;
    // Assigned inside the try block but needed after it, so it is declared outside.
    WriteOutcome outcome;
    try {
        // The transfer is named by its id alone; `r` must not be used after the reload() below,
        // which replaces m_rows.
        outcome = TransferCommit::commitReverse(*m_connection, m_state, m_clock, r->id);
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    // A refusal leaves the list and the current row as they were and signals nothing.
    if (!outcome.done()) {
        m_dialogs.message(this, outcome.message);
        return;
    }
    // The reversal adds a transfer and changes the text beside the reversed one, so the whole list
    // is read again before others are told.
    reload();
    emit ledgerChanged(outcome.changed.indicators);
    QString text = outcome.message + QStringLiteral("冲回文号：") + outcome.number;
    if (!outcome.note.isEmpty())
        text += QLatin1Char('\n') + outcome.note;
    m_dialogs.message(this, text);
}

void TransferListWindow::notice(bool preview) {
    const TransferRecord* r = current();
    if (!r) {
        m_dialogs.message(this, QStringLiteral("请先选择调剂记录！"));
        return;
    }
    // Works from the record as last listed, without asking the database again.
    TransferNoticeCommands::show(this, m_dialogs, *m_opener, m_state, *r, preview);
}

void TransferListWindow::printCurrent() {
    notice(true);
}

void TransferListWindow::exportCurrent() {
    notice(false);
}

} // namespace velmora
