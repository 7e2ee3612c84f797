/*
 * Builds the ledger's main window and passes its work on: LedgerPane holds the grid, filters and
 * queries, while WindowCommands, TransferCommands, LedgerReportCommands and AdminCommands carry
 * out the commands. The constructor makes widgets and helpers before there is a database; start()
 * then logs the clerk in, opens the connection, sets the clerk's scope and fills the grid, so it
 * must succeed before a command reads the ledger. The connection, the file opener and the
 * read-only check stay here and are lent out through callbacks or per call, so a later change to
 * them reaches the helpers too.
 */
#include "gui/shell/MainWindow.h"

#include "core/db/Connection.h"
#include "core/db/LedgerColumns.h"
#include "core/db/LedgerScope.h"
#include "core/db/ValueText.h"
#include "core/db/file/LedgerLock.h"
#include "core/db/server/LedgerChanges.h"
#include "core/ledger/LogWatch.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/Settings.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/common/Units.h"
#include "gui/details/AllocationDetailsWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/AdminCommands.h"
#include "gui/shell/LedgerPane.h"
#include "gui/shell/LedgerReportCommands.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/OtherClerks.h"
#include "gui/shell/StatusParts.h"
#include "gui/shell/TransferCommands.h"
#include "gui/shell/WindowCommands.h"
#include "gui/startup/StartUp.h"
#include "gui/transfer/TransferListWindow.h"
#include "gui/views/ListWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>

namespace velmora {

namespace {

using namespace units;

using namespace LedgerGrid;

} // namespace

// The build order matters: the menus take theirs from the pane and point at m_windows, both made
// by buildUnits, and applyLayout moves widgets that must exist by then. Nothing here touches the
// database; m_connection stays null until start().
MainWindow::MainWindow(AppState& state, Dialogs& dialogs, const Clock& clock)
    : QWidget(nullptr), m_state(state), m_dialogs(dialogs), m_clock(clock),
      m_opener(&DesktopFileOpener()) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Velmora管理系统"));
    // Closing only hides the window. The object lives until its owner destroys it, and the
    // destructor still has report rows to clear.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setGeometry(50, 50, 1100, 660);
    buildUnits();
    buildMenus();
    // Qt holds back the resize event of a hidden widget until it is shown, so the setGeometry
    // above does not lay anything out, and this call gives the first layout at 1100 by 660.
    applyLayout();
    // The last two callbacks let an administrator's command read the current connection and put
    // another, or none, in its place. Assigning to m_connection destroys the one held before, so a
    // raw pointer taken earlier must not be used after that.
    m_admin = std::make_unique<AdminCommands>(
        *this, m_state, m_dialogs, m_clock,
        AdminCommands::Ledger{
            [this] { return refusedReadOnly(); },
            [this](const QString& message) { reportError(message); }, [this] { runQuery(); },
            [this] { return m_connection.get(); },
            [this](std::unique_ptr<Connection> c) { m_connection = std::move(c); }});
}

// The body runs before any member is destroyed, so m_reports and m_connection are both still
// there. The connection is null when start() stopped before opening it.
MainWindow::~MainWindow() {
    // the scratch rows of an unfinished report go with the window
    m_reports->finish(m_connection.get());
}

// ------------------------------------------------------------------ units

void MainWindow::buildUnits() {
    m_banner = label(this, "图片框1", QString(), 0, 0, 521, 67);
    m_banner->setPixmap(QPixmap(QStringLiteral(":/images/banner.png")));
    m_bannerFill = label(this, "图片框2", QString(), 519, 0, 32, 67);
    m_bannerFill->setPixmap(QPixmap(QStringLiteral(":/images/banner-fill.png")));
    m_bannerFill->setScaledContents(true);
    // The fill is later stretched to the full window width from x 519, so it has to lie under the
    // toolbar buttons that share this strip.
    m_bannerFill->lower();
    m_line2 = line(this, "外形框2", -1, 67, 2048);
    m_line3 = line(this, "外形框3", 0, 8, 2048);

    m_entryButton = button(this, "进货入库", QStringLiteral("指标录入"), 448, 40, 64, 20);
    m_detailsButton = button(this, "销售明细", QStringLiteral("下达明细"), 520, 40, 64, 20);
    // The x given to the toolbar buttons is provisional, which is why several start at 520.
    // applyLayout gives each shown one its own slot and keeps only the height and size from here.
    m_overviewButton = button(this, "执行情况", QStringLiteral("执行情况"), 520, 40, 64, 20);
    m_summaryButton = button(this, "汇总统计", QStringLiteral("汇总统计"), 600, 40, 64, 20, false);
    m_usersButton = button(this, "用户管理", QStringLiteral("用户管理"), 680, 40, 64, 20);
    m_backupButton = button(this, "数据备份", QStringLiteral("数据备份"), 760, 40, 64, 20);
    m_supportButton = button(this, "技术支持", QStringLiteral("技术支持"), 840, 40, 64, 20);
    m_logButton = button(this, "操作日志", QStringLiteral("操作日志"), 912, 40, 64, 20);

    // The pane comes first because the report, window and transfer helpers below take references
    // to it or its grid. It gets a function instead of a pointer to the connection, since there is
    // none yet and the one opened later can be replaced.
    m_pane =
        new LedgerPane(*this, m_state, m_dialogs, m_clock, [this] { return m_connection.get(); });
    m_reports =
        std::make_unique<LedgerReportCommands>(*this, m_state, m_dialogs, m_clock, *m_pane->grid());
    // The opener is looked up through m_opener at each call, so setFileOpener also takes effect
    // for helpers built before it was called.
    m_windows = new WindowCommands(
        *this, *this, *m_pane, m_state, m_dialogs, m_clock, [this] { return refusedReadOnly(); },
        [this]() -> FileOpener& { return *m_opener; });

    // one document to many units, then the transfers between indicators,
    // continuing the toolbar to the left
    m_batchButton = button(this, "批量下达", QStringLiteral("批量下达"), 520, 40, 64, 20);
    connect(m_batchButton, &QPushButton::clicked, m_windows, &WindowCommands::openBatchAllocation);
    m_transferButton = button(this, "指标调剂", QStringLiteral("指标调剂"), 520, 40, 64, 20);
    m_transferListButton = button(this, "调剂记录", QStringLiteral("调剂记录"), 520, 40, 64, 20);
    m_transfers = new TransferCommands(
        *this, *m_pane, m_state, m_dialogs, m_clock, [this] { return refusedReadOnly(); },
        [this]() -> FileOpener& { return *m_opener; });
    connect(m_transferButton, &QPushButton::clicked, this, &MainWindow::transferFromCurrentRow);
    connect(m_transferListButton, &QPushButton::clicked, this, &MainWindow::openTransferList);

    // Part 0 keeps the hint, part 1 the user with role and sections, and part 2 a failed log
    // checkpoint; start() fills the last two.
    m_status1 = new StatusParts({200, 200, 200, 200, 200}, this);
    m_status1->setObjectName(QStringLiteral("状态条1"));
    m_status1->setPartText(0, QStringLiteral("  提示：双击记录下达指标"));

    // procedures kept as hidden units of their own names
    auto* header = button(this, "设置表头", QStringLiteral("设置表头"), 8, 560, 64, 24, false);
    auto* widths = button(this, "设置列宽", QStringLiteral("设置列宽"), 80, 560, 64, 24, false);
    auto* fill = button(this, "填充数据", QStringLiteral("填充数据"), 152, 560, 64, 24, false);
    button(this, "查询下级记录", QStringLiteral("查询下级记录"), 216, 560, 80, 24, false);
    button(this, "填充子记录", QStringLiteral("填充子记录"), 240, 528, 72, 24, false);
    auto* mono = button(this, "置表格为黑白", QStringLiteral("置表格为黑白"), 304, 560, 80, 24);
    auto* colour =
        button(this, "设置背景色", QStringLiteral("设置背景色"), 328, 528, 80, 24, false);
    auto* restore = button(this, "恢复表格原样", QStringLiteral("恢复表格原样"), 392, 560, 80, 24);
    auto* totals =
        button(this, "计算合计数", QStringLiteral("计算合计数"), 416, 528, 72, 24, false);
    auto* printGrid = button(this, "按钮5", QStringLiteral("打印..."), 480, 560, 72, 24, false);
    auto* exportGrid = button(this, "按钮2", QStringLiteral("导出excel"), 560, 560, 72, 24, false);
    auto* alarm = button(this, "库存报警", QStringLiteral("库存报警"), 640, 560, 72, 24, false);
    auto* search = button(this, "搜索类别", QStringLiteral("搜索类别"), 720, 560, 72, 24, false);
    // The two shown buttons do nothing; they stay beneath the grid and the
    // panel so they never cover the ledger or the filters.
    mono->lower();
    restore->lower();
    // Each lower() puts its widget at the very bottom, so after the two calls above the banner
    // fill would lie over those buttons. Lowering it again restores it as the lowest of all.
    m_bannerFill->lower();

    connect(header, &QPushButton::clicked, this, &MainWindow::setupHeader);
    connect(widths, &QPushButton::clicked, this, &MainWindow::setColumnWidths);
    connect(fill, &QPushButton::clicked, this, &MainWindow::runQuery);
    connect(colour, &QPushButton::clicked, this, &MainWindow::colourSubRecords);
    connect(totals, &QPushButton::clicked, this, &MainWindow::computeTotals);
    connect(alarm, &QPushButton::clicked, this, &MainWindow::stockAlarm);
    connect(search, &QPushButton::clicked, this, &MainWindow::searchCategories);
    connect(printGrid, &QPushButton::clicked, this, &MainWindow::printLedgerGrid);
    connect(exportGrid, &QPushButton::clicked, this, &MainWindow::exportLedgerWorkbook);

    connect(m_entryButton, &QPushButton::clicked, this, &MainWindow::openIndicatorEntry);
    connect(m_detailsButton, &QPushButton::clicked, this, &MainWindow::openAllocationDetails);
    connect(m_overviewButton, &QPushButton::clicked, this, &MainWindow::openExecutionOverview);
    connect(m_usersButton, &QPushButton::clicked, this, &MainWindow::openUserAdmin);
    connect(m_backupButton, &QPushButton::clicked, this, &MainWindow::openBackup);
    connect(m_logButton, &QPushButton::clicked, this, &MainWindow::openOperationLog);
    // The support menu does not exist yet when this is connected. The lambda captures the window
    // and reads m_supportMenu at the click, after buildMenus has set it.
    connect(m_supportButton, &QPushButton::clicked, this,
            [this] { m_supportMenu->popup(QCursor::pos()); });

    connect(m_pane->grid(), &GridControl::doubleClicked, m_windows,
            &WindowCommands::gridDoubleClicked);
}

// The ledger menu belongs to the pane's list and is only extended here. The order of the calls is
// the order of the items: ledger commands first, then those that hide columns.
void MainWindow::buildMenus() {
    m_menu = m_pane->list().menu();
    MainMenus::addLedgerItems(m_menu, *this, *m_windows);
    m_pane->list().addHideItems();
    m_supportMenu = MainMenus::supportMenu(*this, m_dialogs);
}

// ------------------------------------------------------------ creation

bool MainWindow::start() {
    StartUp::attachSkin(m_state);
    m_pane->list().startLook();
    // Login comes before the connection because the user and role it leaves in m_state decide the
    // scope read below. It also fills m_lock, which is declared before m_connection and so is
    // released after it.
    if (!StartUp::logIn(this, m_state, m_dialogs, m_clock, m_lock))
        return false;
    m_status1->setPartText(1, m_state.currentUser + QLatin1Char('[') + m_state.currentRole +
                                  QLatin1Char(']'));

    // Without a connection there is nothing to show, so the failure is reported and start() gives
    // false, just as for an abandoned login.
    try {
        m_connection = Connection::open(m_state.databasePath, QStringLiteral("MainWindow"));
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return false;
    }
    // The scope is set for the whole program, not for this window, and must be in place before
    // searchCategories and showStart below. If it cannot be read, start() gives up, as going on
    // would leave the reads without the clerk's limits.
    try {
        // the units of the clerk's sections, for every read and write from here on
        const LedgerScope scope =
            LedgerScope::of(*m_connection, m_state.currentUser, m_state.isAdministrator());
        LedgerScope::setCurrent(scope);
        // A limited clerk's text replaces the one set after login, so user[role] becomes
        // user[role] 科室： followed by the section names. For others the first text stays.
        if (scope.limited())
            m_status1->setPartText(1, m_state.currentUser + QLatin1Char('[') + m_state.currentRole +
                                          QStringLiteral("] 科室：") + scope.sectionNames());
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return false;
    }
    try {
        // the log's newest record as this computer saw it, for 校验日志
        LogWatch::noteOpened(m_state.programDirectory, *m_connection);
    } catch (const DbError& e) {
        // the first read of the ledger below says what is wrong with it; the
        // note says only that 校验日志 still goes by the record seen before
        qWarning("LogWatch::noteOpened failed: %s", qUtf8Printable(e.message()));
        // simplified() turns line breaks and runs of spaces into single spaces, so a message of
        // several lines fits the one-line status part.
        m_status1->setPartText(2,
                               QStringLiteral("无法记录日志校验点：") + e.message().simplified());
    }
    // A ledger that is not shared gets no listener, and followOtherClerks may also return null, so
    // m_listener can be empty while the window works normally.
    if (LedgerChanges::shared(*m_connection))
        m_listener = followOtherClerks(*this, m_state, m_dialogs, *m_pane, *m_windows, *m_transfers,
                                       [this] { return m_connection.get(); });
    searchCategories();
    // The sort is kept in AppState, which the pane shares. It is set before showStart so that the
    // opening list can go by it, with the highest id, the newest number, on top.
    m_state.ledgerSortColumn = QStringLiteral("id");
    m_state.ledgerSortOrder = QStringLiteral("desc");
    m_pane->showStart();
    // Row numbers in the grid include the header rows, so kHeaderRows is the index of the first
    // row below them.
    grid()->setCurrentCell(kHeaderRows, Id);
    m_logButton->setVisible(m_state.isAdministrator());
    if (auto* a = m_menu->findChild<QAction*>(QStringLiteral("年终结转...")))
        a->setVisible(m_state.isAdministrator());
    // Both conditions must hold: an administrator without a configured server does not see the
    // item, and neither does another clerk with one.
    if (auto* a = m_supportMenu->findChild<QAction*>(QStringLiteral("上传到服务器")))
        a->setVisible(m_state.isAdministrator() && Settings::server(m_state).configured());
    if (m_state.readOnly)
        applyReadOnly();
    showMaximized();
    return true;
}

// Switches off the visible ways to write, while commands that only read stay usable. A double
// click on the grid does not pass through these buttons and items, so the command helpers are
// given refusedReadOnly as well.
void MainWindow::applyReadOnly() {
    setWindowTitle(QStringLiteral("Velmora管理系统（只读）"));
    m_entryButton->setEnabled(false);
    // The actions are found by object name, so a renamed item would silently stay enabled. The
    // null test skips a name the menu does not have.
    for (const char16_t* name :
         {u"下达指标", u"指标录入", u"修改指标", u"删除指标", u"从Excel导入", u"年终结转..."})
        if (auto* a = m_menu->findChild<QAction*>(QString::fromUtf16(name)))
            a->setEnabled(false);
    if (auto* a = m_supportMenu->findChild<QAction*>(QStringLiteral("清空数据库")))
        a->setEnabled(false);
    if (auto* a = m_menu->findChild<QAction*>(QStringLiteral("指标调剂...")))
        a->setEnabled(false);
    m_transferButton->setEnabled(false);
    m_batchButton->setEnabled(false);
    if (auto* a = m_menu->findChild<QAction*>(QStringLiteral("批量下达...")))
        a->setEnabled(false);
}

// A true result means the clerk has already been told why and the caller must stop without
// writing. On a writable ledger it returns false and shows nothing.
bool MainWindow::refusedReadOnly() {
    if (!m_state.readOnly)
        return false;
    m_dialogs.message(this, m_state.readOnlyReason + QStringLiteral("\n只读方式下不能修改数据。"));
    return true;
}

// ------------------------------------------------------------- layout

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

// findChildren gives a finished list, so windows closing during the loop do not disturb it. The
// isWindow test leaves out the widgets embedded in this window, and hidden windows are passed
// over.
void MainWindow::closeEvent(QCloseEvent* event) {
    // The windows opened from here (entry, allocation, backup) go with it, so
    // closing the main window ends the program.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow() && child->isVisible())
            child->close();
    QWidget::closeEvent(event);
}

void MainWindow::applyLayout() {
    const int w = width();
    const int h = height();
    m_bannerFill->resize(w, m_bannerFill->height());
    m_pane->layOut(m_banner->height(), w, h);
    // The line is placed from the totals bar's position, so the pane has to be laid out first.
    m_line3->move(m_line3->x(), totalsBar()->y() + 20);
    // These two take the entry button's height here; the loops below then change only x and keep
    // each button's y.
    m_detailsButton->move(m_detailsButton->x(), m_entryButton->y());
    m_usersButton->move(m_usersButton->x(), m_entryButton->y());
    // toolbar from the right edge; a hidden 操作日志 keeps its slot
    int left = w - 90;
    // 执行情况 continues the row to the left, so the others keep their places
    for (QPushButton* b : {m_logButton, m_supportButton, m_backupButton, m_usersButton,
                           m_detailsButton, m_entryButton, m_overviewButton}) {
        b->move(left, b->y());
        left -= 75;
    }
    // the batch and the transfer commands continue it
    for (QPushButton* b : {m_batchButton, m_transferButton, m_transferListButton}) {
        b->move(left, b->y());
        left -= 75;
    }
    // The status bar takes the bottom 20 pixels over the full width, so y is 640 in a window 660
    // high.
    m_status1->setGeometry(0, h - 20, w, 20);
}

// ------------------------------------------------------------ the ledger

GridControl* MainWindow::grid() const {
    return m_pane->grid();
}
StatusParts* MainWindow::totalsBar() const {
    return m_pane->totalsBar();
}
void MainWindow::setupHeader() {
    m_pane->list().setupHeader();
}
void MainWindow::setColumnWidths() {
    m_pane->list().setColumnWidths();
}
void MainWindow::colourSubRecords() {
    m_pane->colourSubRecords();
}
void MainWindow::stockAlarm() {
    m_pane->stockAlarm();
}
LedgerFilters MainWindow::filters() const {
    return m_pane->filters();
}
void MainWindow::searchCategories() {
    m_pane->searchCategories();
}
void MainWindow::runQuery() {
    m_pane->runQuery();
}
void MainWindow::listAllRecords() {
    m_pane->listAllRecords();
}
void MainWindow::listWithBalance() {
    m_pane->listWithBalance();
}
// The rows are moved on to the pane, so the caller must not rely on their contents afterwards.
void MainWindow::fillData(LedgerRows&& rows) {
    m_pane->fillData(std::move(rows));
}
const LedgerRows& MainWindow::ledgerRows() const {
    return m_pane->ledgerRows();
}
void MainWindow::showTotals(const Amounts& sums) {
    m_pane->showTotals(sums);
}
void MainWindow::computeTotals() {
    m_pane->computeTotals();
}
// The row is part of the signature but plays no role: whichever header row was clicked, the column
// alone picks the sort.
void MainWindow::sortByHeader(int /*row*/, int column) {
    m_pane->sortByHeader(column);
}
qint64 MainWindow::ledgerRowsRead() const {
    return m_pane->rowsRead();
}

// Rereads by id instead of running the whole query. It suits only commits that left the other
// columns alone; after wider changes use runQuery.
void MainWindow::refreshChangedRows(const std::vector<qint64>& changedIds) {
    m_pane->refreshChangedRows(changedIds);
}
LedgerRows MainWindow::querySubRecords(qint64 parentId) {
    return m_pane->querySubRecords(parentId);
}
void MainWindow::insertSubRecordRows(int position, const LedgerRows& rows) {
    m_pane->insertSubRecordRows(position, rows);
}
void MainWindow::toggleSubRecords(int row) {
    m_pane->toggleSubRecords(row);
}
bool MainWindow::isDataRow(int row) const {
    return m_pane->isDataRow(row);
}
void MainWindow::filterLedgerToUnit(const QString& unit) {
    m_pane->filterToUnit(unit);
}

// LedgerAccess
int MainWindow::ledgerRowCount() const {
    // This is the row count of the grid widget, not the number of records, which ledgerRows()
    // holds.
    return grid()->rowCount();
}
QStringList MainWindow::currentLedgerRow() const {
    return m_pane->currentRow();
}
// Helpers that know this window only as LedgerAccess get a full query under the current filters.
void MainWindow::refreshLedger() {
    runQuery();
}

// ----------------------------------------------------- windows opened

IndicatorEntryWindow* MainWindow::openIndicatorEntry() {
    return m_windows->openIndicatorEntry();
}
void MainWindow::modifyIndicator() {
    m_windows->modifyIndicator();
}
void MainWindow::deleteIndicator() {
    m_windows->deleteIndicator();
}
IndicatorEntryWindow* MainWindow::entryWindow() const {
    return m_windows->entryWindow();
}
void MainWindow::allocateFromCurrentRow() {
    m_windows->allocateFromCurrentRow();
}
AllocationWindow* MainWindow::allocationWindow() const {
    return m_windows->allocationWindow();
}
void MainWindow::transferFromCurrentRow() {
    m_transfers->transferFromCurrentRow();
}
void MainWindow::openTransferList() {
    m_transfers->openTransferList();
}
RecycleBinWindow* MainWindow::recycleBinWindow() const {
    return m_windows->recycleBinWindow();
}

void MainWindow::openRecycleBin() {
    m_windows->openRecycleBin();
}

TransferWindow* MainWindow::transferWindow() const {
    return m_transfers->transferWindow();
}
TransferListWindow* MainWindow::transferListWindow() const {
    return m_transfers->listWindow();
}
void MainWindow::openAllocationDetails() {
    m_windows->openAllocationDetails();
}
void MainWindow::openExecutionOverview() {
    m_windows->openExecutionOverview();
}
ExecutionOverviewWindow* MainWindow::overviewWindow() const {
    return m_windows->overviewWindow();
}
void MainWindow::detailsOfCurrentIndicator() {
    m_windows->detailsOfCurrentIndicator();
}
void MainWindow::detailsOfAllIndicators() {
    m_windows->detailsOfAllIndicators();
}

// ------------------------------------------------------------ commands

void MainWindow::openBackup() {
    m_admin->openBackup();
}
void MainWindow::openOperationLog() {
    m_admin->openOperationLog();
}
void MainWindow::openUserAdmin() {
    m_admin->openUserAdmin();
}
void MainWindow::openExcelImport() {
    m_admin->openExcelImport();
}
void MainWindow::carryOverLedger() {
    m_admin->carryOverLedger();
}
void MainWindow::clearDatabase() {
    m_admin->clearDatabase();
}
void MainWindow::uploadToServer() {
    m_admin->uploadToServer();
}

// ------------------------------------------------------------- reports

void MainWindow::printLedgerReport() {
    // The connection is passed per call because m_reports was built before start() opened one, and
    // an administrator's command may have replaced it since.
    m_reports->print(m_connection.get(), *m_opener);
}

void MainWindow::exportLedgerReport() {
    m_reports->exportWorkbook(m_connection.get(), *m_opener);
}

void MainWindow::printLedgerGrid() {
    GridControl* g = grid();
    // The title must be set before the preview opens, because the preview asks for its pages as
    // soon as it is shown.
    g->setPrintTitle(QStringLiteral("Velmora"), QStringLiteral("黑体"), 22, true, 2);
    QPrintPreviewDialog preview(this);
    // The signal can come more than once, for instance after a change of paper or orientation, and
    // the grid is printed anew each time.
    connect(&preview, &QPrintPreviewDialog::paintRequested, g,
            [g](QPrinter* printer) { g->print(printer); });
    m_dialogs.runModal(preview);
}

void MainWindow::exportLedgerWorkbook() {
    // the exported columns, those the user hid left out
    m_pane->list().exportGrid(
        {QStringLiteral("Velmora")},
        LedgerColumns::Layout::standard().exportColumns(m_state.ledgerHiddenColumns), {},
        *m_opener);
}

void MainWindow::reportError(const QString& message) {
    m_pane->reportError(message);
}

} // namespace velmora
