/*
 * Turns the filter panel's state into a ledger statement, reads it and keeps the grid, the totals
 * bar and the current cell in step with the result. A query runs from filters() through
 * composedQuery() to showLedger(), which swaps the grid's body rows, sums them, puts the current
 * cell back and emits indicatorsShown before ledgerShown. After a commit, refreshChangedRows()
 * first tries to update the rows in place through m_refresh and falls back to the same
 * showLedger(). The typed rows live in the grid's body, not in the pane, and the sort column and
 * order live in the shared AppState.
 */
#include "gui/shell/LedgerPane.h"

#include "core/db/Connection.h"
#include "core/db/LedgerEngine.h"
#include "core/db/LedgerStart.h"
#include "core/db/OperationLog.h"
#include "core/db/ValueText.h"
#include "core/ledger/LedgerQuery.h"
#include "core/ledger/Lookups.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/HintBalloon.h"
#include "gui/common/Units.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/CommitRefresh.h"
#include "gui/shell/LedgerGridRows.h"
#include "gui/shell/StatusParts.h"
#include "gui/shell/SubRecordRows.h"
#include "gui/views/LedgerView.h"
#include "gui/views/ListWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmora {

namespace {

using namespace units;
using namespace LedgerGrid;

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

} // namespace

// The order of construction matters: the list, the sub-records and the refresh all take the grid,
// and buildFilterPanel() puts its controls into m_panel, so both must exist first. The widgets get
// the window as parent, not the pane.
LedgerPane::LedgerPane(QWidget& window, AppState& state, Dialogs& dialogs, const Clock& clock,
                       std::function<Connection*()> connection)
    : QObject(&window), m_state(state), m_dialogs(dialogs), m_clock(clock),
      m_connection(std::move(connection)) {
    m_grid = new GridControl(kColumns, kHeaderRows, kFixedColumns, kRowHeight, &window);
    unit(m_grid, "表格1", 0, 72, 928, 312);
    m_grid->setBodyRows(kHeaderRows, std::make_unique<LedgerGridRows>());
    // several rows at once for 批量下达; the current row stays the commands' row
    m_grid->setMultiRowSelection(true);
    m_list =
        new ListWindow(window, *m_grid, LedgerView::view(), m_dialogs, m_state.ledgerHiddenColumns,
                       m_state.ledgerColumnFractions, &m_state.ledgerUsableWidth);
    // the classification's code and name read whole, in the room the amounts
    // leave and then the remark's
    m_list->fitToText(Subject,
                      {LastYear, Initial, Adjustment, Addition, Total, Allocated, Balance, Remark});
    m_subRecords = std::make_unique<SubRecordRows>(*m_grid);
    m_refresh = std::make_unique<CommitRefresh>(*m_grid);

    // Eight parts, of which showTotals() writes from the second on; the first is left alone.
    m_totals = unit(new StatusParts({20, 165, 188, 165, 165, 160, 200, 200}, &window), "状态条2", 0,
                    398, 1031, 20);
    m_panel = unit(new QFrame(&window), "外形框1", 8, 432, 1096, 80);
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    m_panelCaption = label(&window, "标签3", QStringLiteral("快速查询"), 32, 424, 48, 16);
    buildFilterPanel();

    auto* hint = new HintBalloon(m_grid, [] { return LedgerView::gridHint(); });
    hint->setObjectName(QStringLiteral("气球提示框1"));
    connect(m_grid, &GridControl::mouseMoved, hint, &HintBalloon::mouseMoved);
    // A double-click acts on the indicator clicked, by its id. A data row's
    // 序号 cell sorts nothing: only the header cells sort.
    m_grid->setRecordKeyColumn(Id);
    // The marker column is tested first, so a click on its header cell never sorts: it reaches
    // toggleSubRecords(), which returns because a header row is no data row.
    connect(m_grid, &GridControl::FixedCellClicked, this, [this](int row, int column) {
        if (column == Marker)
            toggleSubRecords(row);
        else if (row < kHeaderRows)
            sortByHeader(column);
    });
}

// Defined here because the unique_ptr members need the complete types of SubRecordRows,
// CommitRefresh and LedgerStart, which the header only declares.
LedgerPane::~LedgerPane() = default;

void LedgerPane::buildFilterPanel() {
    QWidget* p = m_panel;
    label(p, "商品名称", QStringLiteral("单位名称："), 25, 19, 56, 16);
    m_unitBox = combo(p, "组合框3", true, 88, 16, 96, 20);
    label(p, "规格型号", QStringLiteral("项目名称："), 193, 19, 56, 16);
    m_projectBox = unit(new QLineEdit(p), "编辑框3", 257, 16, 71, 20);
    label(p, "商品编码", QStringLiteral("指标来源："), 337, 19, 56, 16);
    m_sourceBox = combo(p, "组合框2", false, 400, 16, 88, 20);
    m_sourceBox->addItems({QStringLiteral("本级安排"), QStringLiteral("上级追加")});
    // Qt selects the first item added to an empty box. Index -1 undoes that, so filters() reads an
    // empty text until the clerk picks a source.
    m_sourceBox->setCurrentIndex(-1);
    label(p, "类别2", QStringLiteral("分类科目ID："), 496, 19, 72, 16);
    m_codeBox = combo(p, "组合框4", true, 568, 16, 72, 20);
    label(p, "类别", QStringLiteral("分类科目名称："), 649, 19, 79, 16);
    m_subjectBox = combo(p, "组合框1", true, 737, 16, 87, 20);
    auto* query = button(p, "查询", QStringLiteral("查 询"), 889, 16, 71, 48);
    label(p, "类别1", QStringLiteral("经济分类："), 24, 51, 64, 16);
    m_economicBox = combo(p, "组合框5", false, 88, 48, 96, 20);
    m_economicBox->addItems({QStringLiteral("基本支出"), QStringLiteral("专项业务费"),
                             QStringLiteral("收支两条线预留经费"), QStringLiteral("项目支出")});
    m_economicBox->setCurrentIndex(-1);
    m_dateCheck = unit(new QCheckBox(QStringLiteral("入库日期："), p), "选择框1", 193, 51, 80, 16);
    // Both dates start at the clock's today, a range of one day. They are passed on in any case;
    // dateRange tells whether the box before them is ticked.
    m_fromDate = unit(new QDateEdit(m_clock.today(), p), "日期框1", 273, 48, 112, 20);
    label(p, "标签1", QStringLiteral("至"), 387, 51, 13, 16);
    m_toDate = unit(new QDateEdit(m_clock.today(), p), "日期框2", 401, 48, 112, 20);
    for (QDateEdit* d : {m_fromDate, m_toDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_zeroCheck =
        unit(new QCheckBox(QStringLiteral("不显示零剩余记录"), p), "选择框2", 529, 51, 127, 16);
    auto* expand = unit(new QCheckBox(QStringLiteral("展开子记录"), p), "选择框3", 664, 51, 88, 16);
    expand->setVisible(false);
    label(p, "标签2", QStringLiteral("库存报警数量："), 752, 48, 96, 24)->setVisible(false);
    // Never shown, but still read: its text is the threshold stockAlarm() compares with.
    m_alarmBox = unit(new QLineEdit(QStringLiteral("10"), p), "编辑框1", 840, 48, 32, 24);
    m_alarmBox->setVisible(false);

    connect(query, &QPushButton::clicked, this, &LedgerPane::runQuery);
    // clicked, unlike toggled, is emitted only for the user's own action, so a setChecked() from
    // code runs no query.
    connect(m_zeroCheck, &QCheckBox::clicked, this, &LedgerPane::runQuery);
    m_projectBox->installEventFilter(this);
    // the whole name a click chose holds only while the box shows it
    connect(m_unitBox, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (text != m_exactUnit)
            m_exactUnit.clear();
    });
    // Picking the entry the box already shows changes no text, so editTextChanged stays silent;
    // this clears the exact name in that case too.
    connect(m_unitBox, &QComboBox::activated, this, [this] { m_exactUnit.clear(); });
}

// Enter in the project box runs the query, on release and from either the main key or the keypad.
// The event still goes on to the base class, so the line edit handles the key as usual.
bool LedgerPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_projectBox && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            runQuery();
    }
    return QObject::eventFilter(watched, event);
}

void LedgerPane::layOut(int top, int width, int height) {
    m_list->layOut(*m_totals, *m_panel, *m_panelCaption, top, width, height - 240);
}

// ------------------------------------------------------------ presentation

void LedgerPane::colourSubRecords() {
    m_subRecords->colour();
}

// Colours the allocated cell of each body row, sub-records included. The comparison is strict:
// with a threshold of 10, 9 turns red and 10 stays black. Black is set explicitly so that a cell
// that was red before loses its colour.
void LedgerPane::stockAlarm() {
    const long long threshold = wholeNumber(m_alarmBox->text());
    for (int r = kHeaderRows; r < m_grid->rowCount(); ++r) {
        const bool low = wholeNumber(m_grid->cellText(r, Allocated)) < threshold;
        m_grid->setTextColor(r, Allocated, r, Allocated, low ? kRed : kBlack);
    }
}

// ---------------------------------------------------------- query and fill

LedgerFilters LedgerPane::filters() const {
    LedgerFilters f;
    f.unit = m_unitBox->currentText();
    f.project = m_projectBox->text();
    f.economic = m_economicBox->currentText();
    f.source = m_sourceBox->currentText();
    f.subjectName = m_subjectBox->currentText();
    f.subjectCode = m_codeBox->currentText();
    f.dateRange = m_dateCheck->isChecked();
    f.from = m_fromDate->date();
    f.to = m_toDate->date();
    f.hideZeroBalance = m_zeroCheck->isChecked();
    // The exact name counts only while it equals the text just read from the box; otherwise
    // exactUnit keeps its default and f.unit alone carries the filter.
    if (!m_exactUnit.isEmpty() && f.unit == m_exactUnit)
        f.exactUnit = m_exactUnit;
    return f;
}

// Once searchCategories() has filled the box, the first name returned is its blank entry, so
// callers must expect an empty string.
QStringList LedgerPane::unitNames() const {
    QStringList units;
    for (int k = 0; k < m_unitBox->count(); ++k)
        units << m_unitBox->itemText(k);
    return units;
}

// The name is stored after the text is set, because setEditText() emits editTextChanged at once
// and that handler would clear a name differing from the new text. The query comes last so that
// filters() sees both.
void LedgerPane::filterToUnit(const QString& unit) {
    m_unitBox->setEditText(unit);
    m_exactUnit = unit;
    runQuery();
}

// Refills three boxes from the distinct values of one column each. Every box begins with a blank
// entry, which becomes current because the box was just emptied. The item data is a running
// number: blank 0, then 1, 2 and so on. If a read throws, boxes already filled keep their new
// lists and the later ones their old.
void LedgerPane::searchCategories() {
    Connection* c = m_connection();
    if (!c)
        return;
    const std::pair<QComboBox*, char> lists[] = {
        {m_subjectBox, 'd'}, {m_unitBox, 'a'}, {m_codeBox, 'i'}};
    try {
        for (const auto& [box, column] : lists) {
            box->clear();
            box->addItem(QString(), 0);
            int row = 0;
            for (const QString& value : Lookups::distinctIndicatorValues(*c, column))
                box->addItem(value, ++row);
        }
    } catch (const DbError& e) {
        reportError(e.message());
    }
}

// The single place where filters and sort order become a statement, so a query, the start and a
// refresh after a commit ask for the same rows.
Statement LedgerPane::composedQuery() const {
    return LedgerQuery::compose(filters(), m_state.ledgerSortColumn, m_state.ledgerSortOrder);
}

void LedgerPane::runQuery() {
    showLedger(composedQuery());
}

void LedgerPane::showStart() {
    showLedger(composedQuery(), true);
}

// Takes neither the panel's filters nor the chosen sort, and leaves both as they are for the next
// 查询.
void LedgerPane::listAllRecords() {
    showLedger(LedgerQuery::allTopLevel());
}

void LedgerPane::listWithBalance() {
    showLedger(LedgerQuery::withBalance());
}

// The current cell is taken before the read because filling replaces the rows it is identified by.
// The statement is stored in the state even if the read then fails.
void LedgerPane::showLedger(const Statement& statement, bool start) {
    Connection* c = m_connection();
    if (!c)
        return;
    m_state.ledgerQuery = statement.sql;
    const CurrentCell current = currentCell();
    const bool shown = m_list->read([&] {
        // the log mark first: a change written during the read then shows as
        // one more record, and the next commit cannot take the short way
        const qint64 logMark = OperationLog::lastId(*c);
        // Null for an ordinary query, and also when the engine offers no special start; both cases
        // take the plain read below.
        std::unique_ptr<LedgerStart> read =
            start ? c->engine().readStart(*c, statement, m_state.programDirectory) : nullptr;
        if (read) {
            fillData(LedgerGrid::read(read->rows()));
            m_rowsRead += read->rowsRead();
            // kept while the clerk works; the window's close waits for it
            read->keep();
            m_start = std::move(read);
        } else {
            fillData(
                LedgerGrid::read(*c, statement, LedgerRows::Kind::TopLevel, ledgerRows().size()));
            // ledgerRows() now means the rows just filled in, whereas the size passed to the read
            // above was that of the rows shown before.
            m_rowsRead += ledgerRows().size();
        }
        // Noted only after the fill, so an exception on the way never records a statement whose
        // rows are not in the grid.
        m_refresh->noteRead(statement, logMark);
    });
    // After a failed read the refresh has no sound base to work from, so its record is dropped and
    // listeners are not told of new rows.
    if (!shown) {
        m_refresh->forget();
        return;
    }
    restoreCurrentCell(current);
    emit indicatorsShown({}, true);
    emit ledgerShown();
}

void LedgerPane::fillData(LedgerRows&& rows) {
    // every body row is replaced at once; their look comes with them
    m_grid->setBodyRows(kHeaderRows, std::make_unique<LedgerGridRows>(std::move(rows)));
    computeTotals();
}

const LedgerRows& LedgerPane::ledgerRows() const {
    // The function returns a reference, so a lasting empty set stands in when the grid's body is
    // not a LedgerGridRows.
    static const LedgerRows none;
    const LedgerGridRows* body = ledgerRowsOf(m_grid->bodyRows());
    return body ? body->rows() : none;
}

void LedgerPane::showTotals(const Amounts& sums) {
    const QStringList texts = totalsTexts(sums);
    for (int k = 0; k < texts.size(); ++k)
        m_totals->setPartText(k + 1, texts[k]);
}

void LedgerPane::computeTotals() {
    showTotals(ledgerRows().sums());
}

void LedgerPane::sortByHeader(int column) {
    ListWindow::toggleSort(m_state.ledgerSortColumn, m_state.ledgerSortOrder, column,
                           &LedgerQuery::sortColumnForHeader);
    runQuery();
}

// apply() answers false when the rows cannot be updated in place, and then everything is read
// again. showLedger() restores the cell and emits the signals itself, hence the immediate return.
void LedgerPane::refreshChangedRows(const std::vector<qint64>& changedIds, int logRecords) {
    Connection* c = m_connection();
    if (!c)
        return;
    const Statement statement = composedQuery();
    const CurrentCell current = currentCell();
    try {
        if (!m_refresh->apply(
                *c, statement, changedIds,
                LedgerQuery::sortOf(m_state.ledgerSortColumn, m_state.ledgerSortOrder),
                logRecords)) {
            showLedger(statement);
            return;
        }
        m_rowsRead += m_refresh->lastRead();
        m_state.ledgerQuery = statement.sql;
        // Summed over all rows shown, not adjusted by the changed ones.
        computeTotals();
    } catch (const DbError& e) {
        // An error may have come halfway through the update, so the next commit must not build on
        // this state.
        m_refresh->forget();
        reportError(e.message());
        return;
    }
    restoreCurrentCell(current);
    emit indicatorsShown(changedIds, false);
    emit ledgerShown();
}

// ------------------------------------------------------- the current cell

LedgerPane::CurrentCell LedgerPane::currentCell() const {
    const int row = m_grid->currentRow();
    // Grid rows count the header, ledger rows start at 0: with a body starting at row 2, grid row
    // 5 is record 3.
    const int at = row - m_grid->bodyRow();
    const LedgerRows& rows = ledgerRows();
    if (!isDataRow(row) || at < 0 || at >= rows.size())
        return {};
    CurrentCell cell{row, std::max(m_grid->currentColumn(), 0), rows.id(at), 0};
    // '>' marks a sub-record; its parent is kept because the sub-record may be gone after a whole
    // read, which fetches top-level rows.
    if (rows.marker(at) == '>')
        cell.parentId = rows.parentMarker(at);
    return cell;
}

void LedgerPane::restoreCurrentCell(const CurrentCell& cell) {
    if (cell.row < 0 || m_grid->rowCount() <= kHeaderRows)
        return;
    const LedgerRows& rows = ledgerRows();
    int at = rows.find(cell.id, true);
    if (at < 0 && cell.parentId > 0)
        at = rows.find(cell.parentId, true);
    // With neither id found, the old position is used, held to the last row: row 9 in a grid of 8
    // rows becomes row 7.
    const int row = at >= 0 ? m_grid->bodyRow() + at : std::min(cell.row, m_grid->rowCount() - 1);
    m_grid->setCurrentCell(row, cell.column);
}

bool LedgerPane::isDataRow(int row) const {
    return row >= kHeaderRows && row < m_grid->rowCount();
}

QStringList LedgerPane::currentRow() const {
    const int row = m_grid->currentRow();
    if (!isDataRow(row))
        return {};
    QStringList cells;
    for (int c = 0; c < kColumns; ++c)
        cells << m_grid->cellText(row, c);
    return cells;
}

// ------------------------------------------------------------ sub-records

LedgerRows LedgerPane::querySubRecords(qint64 parentId) {
    // Needs an open connection, since the pointer is dereferenced unchecked; a DbError is left to
    // the caller.
    return SubRecordRows::query(*m_connection(), parentId);
}

void LedgerPane::insertSubRecordRows(int position, const LedgerRows& rows) {
    m_subRecords->insert(position, rows);
}

void LedgerPane::toggleSubRecords(int row) {
    const int at = row - m_grid->bodyRow();
    Connection* c = m_connection();
    if (!isDataRow(row) || !c || at < 0 || at >= ledgerRows().size())
        return;
    try {
        m_subRecords->toggle(*c, row, at, ledgerRows());
    } catch (const DbError& e) {
        reportError(e.message());
    }
}

void LedgerPane::reportError(const QString& message) {
    m_list->reportError(message);
}

} // namespace velmora
