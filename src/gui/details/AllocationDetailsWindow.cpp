/*
 * Lists allocations from the ledger database in a grid, with filters, sorting, a total, notices
 * and editing. The sort and the indicator filter live in the shared AppState, the other filters in
 * the panel's widgets; runQuery() composes one statement from both, keeps it in m_lastQuery and
 * passes the rows read to fillData(), which also sets the total. rereadRows() and the notices work
 * from that kept statement, so they follow the list as last queried, not filters edited since.
 * Changes go through an AllocationWindow, whose detailsChanged signal leads back to runQuery().
 */
#include "gui/details/AllocationDetailsWindow.h"

#include "gui/details/DetailsGridRows.h"

#include "core/allocation/AllocationLoad.h"
#include "core/db/Connection.h"
#include "core/details/DetailsQuery.h"
#include "core/reports/Notices.h"
#include "core/reports/Report.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/common/HintBalloon.h"
#include "gui/common/Units.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportCommands.h"
#include "gui/shell/StatusParts.h"
#include "gui/views/DetailsView.h"
#include "gui/views/ListWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTableView>

namespace velmora {

namespace {

using namespace units;

using namespace DetailsGrid;

// A push button whose caption wraps onto more lines when it is wider than the
// button, as the tall print buttons of the panel need.
class WrappingButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // The style draws the button with an empty caption, so its frame and pressed look stay those
    // of the style; the caption is then drawn on top with word wrap, inside a margin of 3 pixels
    // at the sides and 2 above and below. The 56 by 48 query button leaves 50 by 44 for its text.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        style()->drawControl(QStyle::CE_PushButton, &option, &p, this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::ButtonText));
        p.drawText(rect().adjusted(3, 2, -3, -2), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

QPushButton* wrapButton(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                        int h, bool shown = true) {
    auto* b = unit(new WrappingButton(text, parent), name, x, y, w, h);
    b->setAutoDefault(false);
    b->setVisible(shown);
    return b;
}

QDateEdit* dateBox(QWidget* parent, const char* name, const QDate& day, int x, int y) {
    auto* d = unit(new QDateEdit(day, parent), name, x, y, 112, 20);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

} // namespace

AllocationDetailsWindow::AllocationDetailsWindow(AppState& state, Dialogs& dialogs,
                                                 const Clock& clock, QWidget* parent)
    : AllocationDetailsWindow(state, dialogs, clock, NoticeCommands::builtIn(), parent) {}

AllocationDetailsWindow::AllocationDetailsWindow(AppState& state, Dialogs& dialogs,
                                                 const Clock& clock,
                                                 std::vector<NoticeCommand> notices,
                                                 QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock),
      m_opener(&DesktopFileOpener()), m_notices(std::move(notices)) {
    // runQuery() and searchCategories() below read through this connection, so it has to be open
    // before they run; it is kept for the window's whole life.
    m_connection =
        Connection::open(m_state.databasePath, QStringLiteral("AllocationDetailsWindow"));
    setObjectName(QStringLiteral("AllocationDetailsWindow"));
    setWindowTitle(DetailsQuery::caption(QString()));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setGeometry(50, 50, 1071, 660);
    buildUnits();
    buildMenu();

    m_list->startLook();
    // The sort outlives a window because it is kept in AppState, so each opening sets it back to
    // the highest id first. This has to precede runQuery(), which composes its order from these
    // two.
    m_state.detailsSortColumn = QStringLiteral("id");
    m_state.detailsSortOrder = QStringLiteral("desc");
    // The panel is still blank and its date check off, so the indicator filter is the only filter
    // text that can be set for this first read.
    runQuery();
    adjustForRole();
    if (m_state.readOnly) {
        // a ledger open read-only: allocations are listed and printed only
        for (const char16_t* name : {u"修改下达记录", u"删除下达记录"})
            if (auto* a = m_menu->findChild<QAction*>(QString::fromUtf16(name)))
                a->setEnabled(false);
    }
    m_grid->setCurrentCell(1, 1);
    // The box is not editable, so Qt makes its first item current. Without the blank one, the
    // first user name would be selected and would go into the next query's filters unasked.
    m_operatorBox->addItem(QString());
    m_operatorBox->addItems(m_state.userNames);
    setWindowState(windowState() | Qt::WindowMaximized);
    // Lays out for the size known now; resizeEvent() does it again when the maximized size
    // arrives.
    applyLayout();
    searchCategories();
}

AllocationDetailsWindow::~AllocationDetailsWindow() {
    // The filter is meant for one opening: left in place, it would narrow the list of the next
    // window too. AppState therefore has to outlive this window.
    m_state.detailsIndicatorFilter.clear();
}

// ------------------------------------------------------------------ units

void AllocationDetailsWindow::buildUnits() {
    m_grid = new GridControl(kColumns, kHeaderRows, kFixedColumns, kRowHeight, this);
    unit(m_grid, "表格1", 0, 0, 928, 240);
    m_grid->setRowCount(kHeaderRows);
    // ListWindow is handed the grid, so the grid is made first; buildMenu() and applyLayout() in
    // turn need m_list.
    m_list = new ListWindow(*this, *m_grid, DetailsView::view(), m_dialogs,
                            m_state.detailsHiddenColumns, m_state.detailsColumnFractions);
    m_status2 = unit(new StatusParts({20, 250}, this), "状态条2", 0, 240, 1031, 20);
    m_line2 = unit(new QFrame(this), "外形框2", 0, 8, 2048, 1);
    m_line2->setFrameShape(QFrame::HLine);
    m_line2->setFrameShadow(QFrame::Plain);
    m_panel = unit(new QFrame(this), "外形框1", 8, 280, 1048, 80);
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    m_panelCaption = label(this, "标签3", QStringLiteral("快速查询"), 32, 272, 48, 16);
    buildFilterPanel();
    m_status1 = unit(new StatusParts({200, 200, 200}, this), "状态条1", 0, 586, 934, 20);

    // procedures kept as hidden units of their own names
    auto* exportGrid =
        wrapButton(this, "按钮2", QStringLiteral("导出excel"), 648, 392, 72, 24, false);
    auto* header = wrapButton(this, "设置表头", QStringLiteral("设置表头"), 16, 392, 64, 24, false);
    auto* widths = wrapButton(this, "设置列宽", QStringLiteral("设置列宽"), 88, 392, 64, 24, false);
    auto* fill = wrapButton(this, "填充数据", QStringLiteral("填充数据"), 160, 392, 64, 24, false);
    wrapButton(this, "置表格为黑白", QStringLiteral("置表格为黑白"), 312, 392, 80, 24, false);
    wrapButton(this, "恢复表格原样", QStringLiteral("恢复表格原样"), 400, 392, 80, 24, false);
    auto* search =
        wrapButton(this, "搜索类别", QStringLiteral("搜索类别"), 488, 392, 72, 24, false);
    auto* totals =
        wrapButton(this, "计算合计数", QStringLiteral("计算合计数"), 568, 392, 72, 24, false);
    auto* role = wrapButton(this, "权限设置", QStringLiteral("权限设置"), 728, 392, 64, 24, false);
    // The caption straddles the panel's top edge, spanning y 272 to 288 while the panel starts at
    // 280, so it has to stack above the panel.
    m_panelCaption->raise();

    // A hidden button gets no mouse input, but click() on it still emits clicked, so the
    // procedures connected here can be run through their unit names.
    connect(header, &QPushButton::clicked, this, &AllocationDetailsWindow::setupHeader);
    connect(widths, &QPushButton::clicked, this, &AllocationDetailsWindow::setColumnWidths);
    connect(fill, &QPushButton::clicked, this, &AllocationDetailsWindow::runQuery);
    connect(search, &QPushButton::clicked, this, &AllocationDetailsWindow::searchCategories);
    connect(totals, &QPushButton::clicked, this, &AllocationDetailsWindow::computeTotal);
    connect(role, &QPushButton::clicked, this, &AllocationDetailsWindow::adjustForRole);
    connect(exportGrid, &QPushButton::clicked, this,
            &AllocationDetailsWindow::exportDetailsWorkbook);

    // a 序号 click re-sorts; the double-click it starts still modifies the allocation clicked
    m_grid->setRecordKeyColumn(Id);
    connect(m_grid, &GridControl::doubleClicked, this, &AllocationDetailsWindow::modifyCurrent);
    auto* hint = new HintBalloon(m_grid, [this] { return gridHint(); });
    connect(m_grid, &GridControl::mouseMoved, hint, &HintBalloon::mouseMoved);
    connect(m_grid, &GridControl::FixedCellClicked, this, &AllocationDetailsWindow::sortByHeader);
}

// Positions are relative to the panel, the parent of the units made here. The unit names do not
// tell what a control holds: the label named 商品名称, for one, captions the box for 指示批文. filters()
// shows which box feeds which filter.
void AllocationDetailsWindow::buildFilterPanel() {
    QWidget* p = m_panel;
    label(p, "商品名称", QStringLiteral("指示批文："), 19, 20, 56, 16);
    m_numberBox = unit(new QLineEdit(p), "编辑框4", 75, 18, 80, 20);
    label(p, "规格型号", QStringLiteral("单位名称："), 163, 20, 56, 16);
    m_unitBox = unit(new QLineEdit(p), "编辑框3", 219, 18, 80, 20);
    label(p, "商品编码", QStringLiteral("分类科目ID："), 307, 20, 85, 16);
    m_codeBox = combo(p, "组合框2", true, 376, 16, 80, 20);
    label(p, "商品编码1", QStringLiteral("分类科目名称："), 464, 21, 85, 16);
    m_subjectBox = combo(p, "组合框3", true, 547, 16, 93, 20);
    label(p, "客户名称", QStringLiteral("内容："), 643, 20, 37, 16);
    m_contentBox = unit(new QLineEdit(p), "编辑框1", 678, 18, 77, 20);
    label(p, "规格型号1", QStringLiteral("操作人员："), 19, 52, 56, 16);
    m_operatorBox = combo(p, "组合框1", false, 75, 50, 80, 20);
    label(p, "标签2", QStringLiteral("序号："), 164, 53, 40, 16);
    // The pattern also matches an empty text, so a box left blank stays acceptable. One validator
    // serves both id boxes and is owned by the panel.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]*$")), p);
    m_idFrom = unit(new QLineEdit(p), "编辑框2", 198, 50, 46, 20);
    m_idFrom->setValidator(digits);
    label(p, "标签1", QStringLiteral("至"), 250, 53, 18, 16);
    m_idTo = unit(new QLineEdit(p), "编辑框6", 268, 50, 46, 20);
    m_idTo->setValidator(digits);
    m_dateCheck = unit(new QCheckBox(QStringLiteral("下达日期："), p), "选择框1", 331, 53, 80, 16);
    m_fromDate = dateBox(p, "日期框1", m_clock.today(), 411, 50);
    label(p, "标签4", QStringLiteral("至"), 528, 52, 16, 16);
    m_toDate = dateBox(p, "日期框2", m_clock.today(), 547, 50);
    auto* query = wrapButton(p, "销售查询", QStringLiteral("查 询"), 768, 18, 56, 48);
    connect(query, &QPushButton::clicked, this, &AllocationDetailsWindow::runQuery);

    // the print buttons of the notices that have one
    for (const NoticeCommand& n : m_notices) {
        // A notice without a button name is reached through its menu items alone.
        if (n.notice.buttonName.isEmpty())
            continue;
        // For commands made by NoticeCommands::laidOut(), the first button starts at x 832, 8 past
        // the query button's right edge (768 + 56 = 824). A caption of six characters makes it 48
        // wide and puts the next one at 888.
        const QRect& r = n.button;
        auto* b = wrapButton(p, n.notice.buttonName.toUtf8().constData(), n.buttonCaption(), r.x(),
                             r.y(), r.width(), r.height());
        // The lambda keeps a reference to an element of m_notices, as do those in buildMenu(). The
        // vector is const, so its elements stay put while the window lives; if it could grow
        // later, these references would dangle.
        connect(b, &QPushButton::clicked, this, [this, &n] { notice(n, true); });
    }
}

// Has to run before adjustForRole() and the read-only step of the constructor, since both look up
// actions in m_menu by object name.
void AllocationDetailsWindow::buildMenu() {
    m_menu = m_list->menu();
    auto item = [this](const QString& text, bool shown = true) {
        return ListWindow::item(m_menu, text, shown);
    };
    auto separator = [this](bool shown = true) { ListWindow::separator(m_menu, shown); };

    connect(item(QStringLiteral("修改下达记录")), &QAction::triggered, this,
            &AllocationDetailsWindow::modifyCurrent);
    connect(item(QStringLiteral("删除下达记录")), &QAction::triggered, this,
            &AllocationDetailsWindow::deleteCurrent);
    separator();
    for (const NoticeCommand& n : m_notices)
        connect(item(n.printItem()), &QAction::triggered, this, [this, &n] { notice(n, true); });
    separator();
    for (const NoticeCommand& n : m_notices)
        connect(item(n.exportItem()), &QAction::triggered, this, [this, &n] { notice(n, false); });
    // the plain workbook of the list as shown (the hidden 按钮2)
    connect(item(QStringLiteral("导出表格到Excel...")), &QAction::triggered, this,
            &AllocationDetailsWindow::exportDetailsWorkbook);
    separator(false);
    m_list->addHideItems();
}

// ----------------------------------------------------------------- layout

void AllocationDetailsWindow::resizeEvent(QResizeEvent* event) {
    // applyLayout() uses the units without checking them. Qt holds back the resize event of a
    // window not yet shown, so the constructor has built them by the time this runs.
    QDialog::resizeEvent(event);
    applyLayout();
}

// In a window 1071 by 660, layOut() gets 487 as its last argument and m_status1 takes the bottom
// strip from y 640 to 660.
void AllocationDetailsWindow::applyLayout() {
    const int w = width();
    const int h = height();
    m_list->layOut(*m_status2, *m_panel, *m_panelCaption, m_grid->y(), w, h - 173);
    // Follows layOut(), which is handed m_status2, because the line goes right under that bar: a
    // bar at y 240 and 20 high puts it at 260.
    m_line2->move(m_line2->x(), m_status2->y() + m_status2->height());
    m_status1->setGeometry(0, h - 20, w, 20);
}

void AllocationDetailsWindow::setColumnWidths() {
    m_list->setColumnWidths();
}

void AllocationDetailsWindow::setupHeader() {
    m_list->setupHeader();
}

// For a user who is not an administrator, triggers the menu's own 隐藏利润 item, so the effect is that
// of choosing it by hand. Without such an item nothing happens.
void AllocationDetailsWindow::adjustForRole() {
    if (m_state.isAdministrator())
        return;
    if (auto* hide = m_menu->findChild<QAction*>(QStringLiteral("隐藏利润")))
        hide->trigger();
}

// ------------------------------------------------------- query and fill

DetailsFilters AllocationDetailsWindow::filters() const {
    DetailsFilters f;
    f.documentNumber = m_numberBox->text();
    f.unit = m_unitBox->text();
    f.subjectCode = m_codeBox->currentText();
    f.subjectName = m_subjectBox->currentText();
    f.content = m_contentBox->text();
    f.operatorName = m_operatorBox->currentText();
    f.idFrom = m_idFrom->text();
    f.idTo = m_idTo->text();
    // Both dates are passed on even when the box is off; dateRange tells the two cases apart.
    f.dateRange = m_dateCheck->isChecked();
    f.from = m_fromDate->date();
    f.to = m_toDate->date();
    // The one filter that comes from AppState and has no control in the panel.
    f.indicatorId = m_state.detailsIndicatorFilter;
    return f;
}

void AllocationDetailsWindow::runQuery() {
    const Statement st =
        DetailsQuery::compose(filters(), m_state.detailsSortColumn, m_state.detailsSortOrder);
    // With no indicator the title stays as it is.
    if (!m_state.detailsIndicatorFilter.isEmpty())
        setWindowTitle(DetailsQuery::caption(m_state.detailsIndicatorFilter));
    // The shared state gets the SQL text alone. m_lastQuery keeps the whole statement, values
    // included, and is set before the read, so a later rereadRows() uses this statement even if
    // the read fails.
    m_state.detailsQuery = st.sql;
    m_lastQuery = st;
    // The callback refers to the local st, so it may only run within this call.
    m_list->read([&] { fillData(DetailsRows::read(*m_connection, st)); });
}

void AllocationDetailsWindow::rereadRows() {
    // Nothing to repeat before the first query.
    if (m_lastQuery.sql.isEmpty() || !m_connection)
        return;
    QScrollBar* bar = m_grid->view(GridControl::Area::Body)->verticalScrollBar();
    // Taken before the refill, because fillData() first cuts the grid down to its header rows,
    // which shrinks the scroll range. Setting it again afterwards is clamped by Qt if the list has
    // become shorter.
    const int scroll = bar->value();
    m_list->read([&] {
        fillData(DetailsRows::read(*m_connection, m_lastQuery));
        bar->setValue(scroll);
    });
}

// Restores the current row by its number, not by its record: after a new sort the same row may
// show another allocation. If row 12 was current and the new row count is 10, the current cell is
// not put back. A negative column becomes 0.
void AllocationDetailsWindow::fillData(DetailsRows&& rows) {
    // the current row stays where it was while the list still reaches it
    const int row = m_grid->currentRow();
    const int column = std::max(m_grid->currentColumn(), 0);
    // Has to be read before the rows are moved into the grid's model below.
    m_total = rows.total();
    m_grid->setRowCount(kHeaderRows);
    m_grid->setBodyRows(kHeaderRows, std::make_unique<DetailsGridRows>(std::move(rows)));
    if (row >= kHeaderRows && row < m_grid->rowCount())
        m_grid->setCurrentCell(row, column);
    computeTotal();
}

void AllocationDetailsWindow::computeTotal() {
    // Shows the total kept by the last fillData(); nothing is summed again here.
    m_status2->setPartText(1, totalText(m_total));
}

void AllocationDetailsWindow::searchCategories() {
    try {
        // Both lists are read before either box is touched, so a failing query leaves the boxes
        // with the items they had.
        const QStringList names = DetailsQuery::subjectNameItems(*m_connection);
        const QStringList codes = DetailsQuery::subjectCodeItems(*m_connection);
        // clear() also drops a text typed into the box, and Qt then makes the first item added
        // current, so the filter text afterwards is that item's.
        m_subjectBox->clear();
        m_subjectBox->addItems(names);
        m_codeBox->clear();
        m_codeBox->addItems(codes);
    } catch (const DbError& e) {
        reportError(e.message());
    }
}

void AllocationDetailsWindow::sortByHeader(int /*row*/, int column) {
    if (column == Blank)
        return;
    // Works on the sort kept in AppState, from which runQuery() composes the new order; later
    // queries keep it until another header click or opening.
    ListWindow::toggleSort(m_state.detailsSortColumn, m_state.detailsSortOrder, column,
                           &DetailsQuery::sortColumnForHeader);
    runQuery();
}

// --------------------------------------------------------------- the grid

QString AllocationDetailsWindow::gridHint() const {
    // The hint describes the current row, not the row under the mouse. A header row, or no row at
    // all, gives an empty text, which HintBalloon::show() does not display.
    const int row = m_grid->currentRow();
    if (row < kHeaderRows)
        return QString();
    return DetailsView::hintText(m_grid->cellText(row, Id), m_grid->cellText(row, IndicatorId),
                                 m_grid->cellText(row, Operator));
}

// -------------------------------------------------------------- commands

void AllocationDetailsWindow::modifyCurrent() {
    openAllocation(false);
}

void AllocationDetailsWindow::deleteCurrent() {
    openAllocation(true);
}

void AllocationDetailsWindow::openAllocation(bool deletion) {
    const int row = m_grid->currentRow();
    if (row < kHeaderRows)
        return;
    // Needed besides the disabled menu items, because a double-click in the grid reaches
    // modifyCurrent() without passing through them.
    if (m_state.readOnly) {
        reportError(m_state.readOnlyReason + QStringLiteral("\n只读方式下不能修改数据。"));
        return;
    }
    // Copied now, so a refill of the list cannot change what the new window loads.
    QStringList cells;
    for (int c = 0; c < kColumns; ++c)
        cells << m_grid->cellText(row, c);
    // one allocation window at a time: the last command's replaces the one open
    if (m_allocation)
        m_allocation->close();
    // The unit list is read while the constructor's arguments are made. If that fails, no new
    // window appears, though the earlier one has already been told to close.
    try {
        auto* w = new AllocationWindow(m_state, m_dialogs, m_clock,
                                       AllocationLoad::unitItems(*m_connection), this);
        m_allocation = w;
        // A change queries again with the panel as it stands then, so filters edited in the
        // meantime take effect at that point.
        connect(w, &AllocationWindow::detailsChanged, this, &AllocationDetailsWindow::runQuery);
        connect(w, &AllocationWindow::ledgerChanged, this, &AllocationDetailsWindow::ledgerChanged);
        w->show();
        // Loading comes after the connections, so a signal sent while loading is already received.
        w->loadFromDetails(deletion ? AllocationMode::Delete : AllocationMode::Modify, cells);
    } catch (const DbError& e) {
        reportError(e.message());
    }
}

// --------------------------------------------------------------- notices

void AllocationDetailsWindow::notice(const NoticeCommand& command, bool print) {
    if (m_grid->rowCount() <= kHeaderRows)
        return;
    const Notices::NoticeDefinition& definition = command.notice;
    Notices::NoticeInput input;
    input.currentUser = m_state.currentUser;
    input.today = m_clock.today();
    input.preview = print;
    if (definition.fill == Notices::NoticeFill::CurrentRow) {
        if (m_grid->currentRow() < kHeaderRows)
            m_grid->setCurrentCell(1, 1);
        // Asked for again, since the step above may just have moved the current cell.
        const int r = m_grid->currentRow();
        // Filled by position, so a text put in between would shift those after it.
        input.row = {m_grid->cellText(r, DocumentNumber),
                     m_grid->cellText(r, Unit),
                     m_grid->cellText(r, Subject),
                     m_grid->cellText(r, Content),
                     m_grid->cellText(r, Amount),
                     m_grid->cellText(r, Remark),
                     m_grid->cellText(r, Date)};
    }
    auto report =
        ReportCommands::load(this, m_dialogs, m_state.programDirectory, definition.templateFile);
    if (!report)
        return;
    Notices::prepare(*report, definition, input, m_state.databasePath, m_lastQuery);
    // Only a notice of the listed rows needs this read; one of the current row has its texts in
    // input.row already. The order of the test keeps readDetail() from being called for the
    // latter, and a false result ends the command before any output.
    if (definition.fill == Notices::NoticeFill::ListedRows &&
        !ReportCommands::readDetail(this, m_dialogs, *report))
        return;
    if (print)
        ReportCommands::preview(this, m_dialogs, *m_opener, m_state.programDirectory, report, true);
    else
        ReportCommands::exportWorkbook(this, m_dialogs, *m_opener, *report,
                                       m_state.programDirectory, definition.workbookFile);
}

// Exports through the grid's ListWindow, with neither a notice template nor m_lastQuery. The year
// in the heading comes from m_clock: in 2024 it reads 经建科2024年下达预算单位指标通知单.
void AllocationDetailsWindow::exportDetailsWorkbook() {
    // the exported columns, those hidden for the role left out
    m_list->exportGrid({QStringLiteral("经建科") + QString::number(m_clock.today().year()) +
                            QStringLiteral("年下达预算单位指标通知单"),
                        QStringLiteral("科室：经济建设科")},
                       DetailsGrid::exportColumns(m_state.detailsHiddenColumns),
                       {{0, QStringLiteral("合计：")}, {5, QStringLiteral("合计数")}}, *m_opener);
}

void AllocationDetailsWindow::reportError(const QString& message) {
    m_list->reportError(message);
}

} // namespace velmora
