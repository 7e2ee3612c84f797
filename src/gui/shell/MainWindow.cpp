#include "gui/shell/MainWindow.h"

#include "core/allocation/AllocationCommit.h"
#include "core/allocation/AllocationLoad.h"
#include "core/db/Connection.h"
#include "core/db/LedgerChanges.h"
#include "core/db/LedgerLock.h"
#include "core/db/OperationLog.h"
#include "core/db/ScratchTable.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "core/ledger/Lookups.h"
#include "core/reports/LedgerReport.h"
#include "core/reports/Notices.h"
#include "core/reports/Report.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/DataDirectory.h"
#include "core/settings/Settings.h"
#include "core/users/LogWatch.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/common/HintBalloon.h"
#include "gui/common/Units.h"
#include "gui/details/AllocationDetailsWindow.h"
#include "gui/entry/IndicatorEntryWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/overview/ExecutionOverviewWindow.h"
#include "gui/reports/ReportCommands.h"
#include "gui/shell/AboutWindow.h"
#include "gui/shell/AdminCommands.h"
#include "gui/shell/LedgerGridRows.h"
#include "gui/shell/LedgerReportCommands.h"
#include "gui/shell/StartUp.h"
#include "gui/shell/StatusParts.h"
#include "gui/shell/SubRecordRows.h"
#include "gui/views/LedgerView.h"
#include "gui/views/ListWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>

#include <optional>

namespace velmora {

namespace {

using namespace units;

using namespace LedgerGrid;

const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

// The indicator rows an allocation commit of `form` wrote: the indicator and
// its direct parent, read from the boxes as the commit reads them; nothing
// when the indicator id is no plain id (the whole ledger is read again).
std::optional<std::vector<qint64>> changedByCommit(const AllocationForm& form) {
    const AllocationRequest request = AllocationCommit::requestFrom(AllocationMode::New, form);
    if (!request.indicatorId)
        return std::nullopt;
    std::vector<qint64> ids{*request.indicatorId};
    if (const auto parent = request.parentId())
        ids.push_back(*parent);
    return ids;
}

} // namespace

MainWindow::MainWindow(AppState& state, Dialogs& dialogs, const Clock& clock)
    : QWidget(nullptr), m_state(state), m_dialogs(dialogs), m_clock(clock),
      m_opener(&DesktopFileOpener()) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Velmora管理系统"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setGeometry(50, 50, 1100, 660);
    buildUnits();
    buildMenus();
    applyLayout();
    m_admin = std::make_unique<AdminCommands>(
        *this, m_state, m_dialogs, m_clock,
        AdminCommands::Ledger{
            [this] { return refusedReadOnly(); },
            [this](const QString& message) { reportError(message); }, [this] { runQuery(); },
            [this] { return m_connection.get(); },
            [this](std::unique_ptr<Connection> c) { m_connection = std::move(c); }});
}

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
    m_bannerFill->lower();
    m_line2 = line(this, "外形框2", -1, 67, 2048);
    m_line3 = line(this, "外形框3", 0, 8, 2048);

    m_entryButton = button(this, "进货入库", QStringLiteral("指标录入"), 448, 40, 64, 20);
    m_detailsButton = button(this, "销售明细", QStringLiteral("下达明细"), 520, 40, 64, 20);
    m_overviewButton = button(this, "执行情况", QStringLiteral("执行情况"), 520, 40, 64, 20);
    m_summaryButton = button(this, "汇总统计", QStringLiteral("汇总统计"), 600, 40, 64, 20, false);
    m_usersButton = button(this, "用户管理", QStringLiteral("用户管理"), 680, 40, 64, 20);
    m_backupButton = button(this, "数据备份", QStringLiteral("数据备份"), 760, 40, 64, 20);
    m_supportButton = button(this, "技术支持", QStringLiteral("技术支持"), 840, 40, 64, 20);
    m_logButton = button(this, "操作日志", QStringLiteral("操作日志"), 912, 40, 64, 20);

    m_grid = new GridControl(kColumns, kHeaderRows, kFixedColumns, kRowHeight, this);
    unit(m_grid, "表格1", 0, 72, 928, 312);
    m_grid->setBodyRows(kHeaderRows, std::make_unique<LedgerGridRows>());
    m_list =
        new ListWindow(*this, *m_grid, LedgerView::view(), m_dialogs, m_state.ledgerHiddenColumns,
                       m_state.ledgerColumnFractions, &m_state.ledgerUsableWidth);
    m_subRecords = std::make_unique<SubRecordRows>(*m_grid);
    m_reports = std::make_unique<LedgerReportCommands>(*this, m_state, m_dialogs, m_clock, *m_grid);

    m_status2 = unit(new StatusParts({20, 165, 188, 165, 165, 160, 200, 200}, this), "状态条2", 0,
                     398, 1031, 20);
    m_panel = unit(new QFrame(this), "外形框1", 8, 432, 1096, 80);
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    m_panelCaption = label(this, "标签3", QStringLiteral("快速查询"), 32, 424, 48, 16);
    buildFilterPanel();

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
    connect(m_supportButton, &QPushButton::clicked, this,
            [this] { m_supportMenu->popup(QCursor::pos()); });

    auto* hint = new HintBalloon(m_grid, [] { return LedgerView::gridHint(); });
    hint->setObjectName(QStringLiteral("气球提示框1"));
    connect(m_grid, &GridControl::mouseMoved, hint, &HintBalloon::mouseMoved);
    // A double-click acts on the indicator clicked, by its id. A data row's
    // 序号 cell sorts nothing: only the header cells sort.
    m_grid->setRecordKeyColumn(Id);
    connect(m_grid, &GridControl::doubleClicked, this, &MainWindow::gridDoubleClicked);
    connect(m_grid, &GridControl::FixedCellClicked, this, [this](int row, int column) {
        if (column == Marker)
            toggleSubRecords(row);
        else if (row < kHeaderRows)
            sortByHeader(row, column);
    });
}

void MainWindow::buildFilterPanel() {
    QWidget* p = m_panel;
    label(p, "商品名称", QStringLiteral("单位名称："), 25, 19, 56, 16);
    m_unitBox = combo(p, "组合框3", true, 88, 16, 96, 20);
    label(p, "规格型号", QStringLiteral("项目名称："), 193, 19, 56, 16);
    m_projectBox = unit(new QLineEdit(p), "编辑框3", 257, 16, 71, 20);
    label(p, "商品编码", QStringLiteral("指标来源："), 337, 19, 56, 16);
    m_sourceBox = combo(p, "组合框2", false, 400, 16, 88, 20);
    m_sourceBox->addItems({QStringLiteral("本级安排"), QStringLiteral("上级追加")});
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
    m_alarmBox = unit(new QLineEdit(QStringLiteral("10"), p), "编辑框1", 840, 48, 32, 24);
    m_alarmBox->setVisible(false);

    connect(query, &QPushButton::clicked, this, &MainWindow::runQuery);
    connect(m_zeroCheck, &QCheckBox::clicked, this, &MainWindow::runQuery);
    m_projectBox->installEventFilter(this);
}

void MainWindow::buildMenus() {
    m_menu = m_list->menu();
    const auto item = [](QMenu* menu, const QString& text, bool shown = true) {
        return ListWindow::item(menu, text, shown);
    };
    const auto separator = [](QMenu* menu, bool shown = true) {
        ListWindow::separator(menu, shown);
    };

    // Entry, allocation, details, report and import commands open their
    // windows once those exist; until then the items are present and inert.
    connect(item(m_menu, QStringLiteral("下达指标")), &QAction::triggered, this,
            &MainWindow::allocateFromCurrentRow);
    separator(m_menu);
    connect(item(m_menu, QStringLiteral("指标录入")), &QAction::triggered, this,
            &MainWindow::openIndicatorEntry);
    connect(item(m_menu, QStringLiteral("修改指标")), &QAction::triggered, this,
            &MainWindow::modifyIndicator);
    connect(item(m_menu, QStringLiteral("删除指标")), &QAction::triggered, this,
            &MainWindow::deleteIndicator);
    separator(m_menu);
    connect(item(m_menu, QStringLiteral("全部库存"), false), &QAction::triggered, this,
            &MainWindow::listWithBalance);
    connect(item(m_menu, QStringLiteral("全部记录"), false), &QAction::triggered, this,
            &MainWindow::listAllRecords);
    connect(item(m_menu, QStringLiteral("打印")), &QAction::triggered, this,
            &MainWindow::printLedgerReport);
    separator(m_menu);
    connect(item(m_menu, QStringLiteral("导出到Excel")), &QAction::triggered, this,
            &MainWindow::exportLedgerReport);
    // the plain workbook of the grid as shown (the hidden 按钮2)
    connect(item(m_menu, QStringLiteral("导出表格到Excel...")), &QAction::triggered, this,
            &MainWindow::exportLedgerWorkbook);
    connect(item(m_menu, QStringLiteral("从Excel导入")), &QAction::triggered, this,
            &MainWindow::openExcelImport);
    // shown to administrators once logged in
    connect(item(m_menu, QStringLiteral("年终结转..."), false), &QAction::triggered, this,
            &MainWindow::carryOverLedger);
    separator(m_menu);
    connect(item(m_menu, QStringLiteral("当前项目指标下达明细")), &QAction::triggered, this,
            &MainWindow::detailsOfCurrentIndicator);
    connect(item(m_menu, QStringLiteral("全部指标下达明细")), &QAction::triggered, this,
            &MainWindow::detailsOfAllIndicators);
    item(m_menu, QStringLiteral("汇总统计"), false);
    separator(m_menu, false);
    m_list->addHideItems();

    m_supportMenu = new QMenu(this);
    m_supportMenu->setObjectName(QStringLiteral("技术支持菜单"));
    connect(item(m_supportMenu, QStringLiteral("使用帮助"), false), &QAction::triggered, this,
            [this] {
                HelpWindow help;
                m_dialogs.runModal(help);
            });
    connect(item(m_supportMenu, QStringLiteral("关于本软件")), &QAction::triggered, this, [this] {
        AboutWindow about;
        m_dialogs.runModal(about);
    });
    separator(m_supportMenu, false);
    connect(item(m_supportMenu, QStringLiteral("清空数据库"), false), &QAction::triggered, this,
            &MainWindow::clearDatabase);
    // shown to administrators once logged in, when the office has a server
    connect(item(m_supportMenu, QStringLiteral("上传到服务器"), false), &QAction::triggered, this,
            &MainWindow::uploadToServer);
}

// ------------------------------------------------------------ creation

bool MainWindow::start() {
    StartUp::attachSkin(m_state);
    m_list->startLook();
    if (!StartUp::logIn(this, m_state, m_dialogs, m_clock, m_lock))
        return false;
    m_status1->setPartText(1, m_state.currentUser + QLatin1Char('[') + m_state.currentRole +
                                  QLatin1Char(']'));

    try {
        m_connection = Connection::open(m_state.databasePath, QStringLiteral("MainWindow"));
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return false;
    }
    try {
        // the log's newest record as this computer saw it, for 校验日志
        LogWatch::noteOpened(m_state.programDirectory, *m_connection);
    } catch (const DbError&) {
        // the first read of the ledger below says what is wrong
    }
    if (LedgerChanges::shared(*m_connection))
        listenForOtherClerks();
    searchCategories();
    m_state.ledgerSortColumn = QStringLiteral("id");
    m_state.ledgerSortOrder = QStringLiteral("desc");
    runQuery();
    m_grid->setCurrentCell(kHeaderRows, Id);
    m_logButton->setVisible(m_state.isAdministrator());
    if (auto* a = m_menu->findChild<QAction*>(QStringLiteral("年终结转...")))
        a->setVisible(m_state.isAdministrator());
    if (auto* a = m_supportMenu->findChild<QAction*>(QStringLiteral("上传到服务器")))
        a->setVisible(m_state.isAdministrator() && Settings::server(m_state).configured());
    if (m_state.readOnly)
        applyReadOnly();
    showMaximized();
    return true;
}

void MainWindow::listenForOtherClerks() {
    try {
        m_listener = std::make_unique<LedgerListener>(
            Connection::open(m_state.databasePath, QStringLiteral("MainWindowListener")));
    } catch (const DbError& e) {
        m_dialogs.message(this,
                          e.message() + QStringLiteral("\n其他用户的改动要重新查询才能看到。"));
        return;
    }
    connect(m_listener.get(), &LedgerListener::changed, this, [this](const ChangedRows& rows) {
        if (!rows.indicators.empty())
            refreshChangedRows(rows.indicators);
        if (m_openDetails && !rows.allocations.empty())
            m_openDetails->rereadRows();
    });
    // commits made while the server was away were not heard: the whole
    // ledger once, on a connection that reaches the server again
    connect(m_listener.get(), &LedgerListener::reconnected, this, [this] {
        try {
            if (m_connection)
                m_connection->revive();
        } catch (const DbError&) {
            return; // the clerk's next step says it
        }
        runQuery();
        if (m_openDetails)
            m_openDetails->rereadRows();
    });
}

void MainWindow::applyReadOnly() {
    setWindowTitle(QStringLiteral("Velmora管理系统（只读）"));
    m_entryButton->setEnabled(false);
    for (const char16_t* name :
         {u"下达指标", u"指标录入", u"修改指标", u"删除指标", u"从Excel导入", u"年终结转..."})
        if (auto* a = m_menu->findChild<QAction*>(QString::fromUtf16(name)))
            a->setEnabled(false);
    if (auto* a = m_supportMenu->findChild<QAction*>(QStringLiteral("清空数据库")))
        a->setEnabled(false);
}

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
    m_grid->setGeometry(m_grid->x(), m_banner->height(), w - 6, h - 240);
    m_status2->setGeometry(m_status2->x(), m_grid->y() + m_grid->height(), m_grid->width(),
                           m_status2->height());
    m_line3->move(m_line3->x(), m_status2->y() + 20);
    m_panel->move(m_panel->x(), m_grid->y() + m_grid->height() + 30);
    m_panelCaption->move(m_panel->x() + 18, m_panel->y() - 7);
    m_detailsButton->move(m_detailsButton->x(), m_entryButton->y());
    m_usersButton->move(m_usersButton->x(), m_entryButton->y());
    m_panel->resize(w - 20, m_panel->height());
    // toolbar from the right edge; a hidden 操作日志 keeps its slot
    int left = w - 90;
    // 执行情况 continues the row to the left, so the others keep their places
    for (QPushButton* b : {m_logButton, m_supportButton, m_backupButton, m_usersButton,
                           m_detailsButton, m_entryButton, m_overviewButton}) {
        b->move(left, b->y());
        left -= 75;
    }
    m_status1->setGeometry(0, h - 20, w, 20);
    m_panelCaption->raise();
    setColumnWidths();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_projectBox && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            runQuery();
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------- presentation

void MainWindow::setupHeader() {
    m_list->setupHeader();
}
void MainWindow::setColumnWidths() {
    m_list->setColumnWidths();
}

void MainWindow::colourSubRecords() {
    m_subRecords->colour();
}

void MainWindow::stockAlarm() {
    const long long threshold = wholeNumber(m_alarmBox->text());
    for (int r = kHeaderRows; r < m_grid->rowCount(); ++r) {
        const bool low = wholeNumber(m_grid->cellText(r, Allocated)) < threshold;
        m_grid->setTextColor(r, Allocated, r, Allocated, low ? kRed : kBlack);
    }
}

// ------------------------------------------------------ query and fill

LedgerFilters MainWindow::filters() const {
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
    return f;
}

void MainWindow::searchCategories() {
    if (!m_connection)
        return;
    const std::pair<QComboBox*, char> lists[] = {
        {m_subjectBox, 'd'}, {m_unitBox, 'a'}, {m_codeBox, 'i'}};
    try {
        for (const auto& [box, column] : lists) {
            box->clear();
            box->addItem(QString(), 0);
            int row = 0;
            for (const QString& value : Lookups::distinctIndicatorValues(*m_connection, column))
                box->addItem(value, ++row);
        }
    } catch (const DbError& e) {
        reportError(e.message());
    }
}

Statement MainWindow::composedQuery() const {
    return LedgerQuery::compose(filters(), m_state.ledgerSortColumn, m_state.ledgerSortOrder);
}

void MainWindow::runQuery() {
    showLedger(composedQuery());
}

void MainWindow::listAllRecords() {
    showLedger(LedgerQuery::allTopLevel());
}

void MainWindow::listWithBalance() {
    showLedger(LedgerQuery::withBalance());
}

void MainWindow::showLedger(const Statement& statement) {
    if (!m_connection)
        return;
    m_state.ledgerQuery = statement.sql;
    const CurrentCell current = currentCell();
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // the log mark first: a change written during the read then shows as
        // one more record, and the next commit cannot take the short way
        const qint64 logMark = OperationLog::lastId(*m_connection);
        LedgerRows rows = LedgerGrid::read(*m_connection, statement, LedgerRows::Kind::TopLevel,
                                           ledgerRows().size());
        QApplication::restoreOverrideCursor();
        fillData(std::move(rows));
        m_shownSql = statement.sql;
        m_shownParams = statement.params;
        m_shownCurrent = true;
        m_logMark = logMark;
    } catch (const DbError& e) {
        QApplication::restoreOverrideCursor();
        m_shownCurrent = false;
        reportError(e.message());
        return;
    }
    restoreCurrentCell(current);
}

void MainWindow::fillData(LedgerRows&& rows) {
    // every body row is replaced at once; their look comes with them
    m_grid->setBodyRows(kHeaderRows, std::make_unique<LedgerGridRows>(std::move(rows)));
    computeTotals();
}

const LedgerRows& MainWindow::ledgerRows() const {
    static const LedgerRows none;
    const LedgerGridRows* body = ledgerRowsOf(m_grid->bodyRows());
    return body ? body->rows() : none;
}

void MainWindow::showTotals(const Amounts& sums) {
    const QStringList texts = totalsTexts(sums);
    for (int k = 0; k < texts.size(); ++k)
        m_status2->setPartText(k + 1, texts[k]);
}

void MainWindow::computeTotals() {
    showTotals(ledgerRows().sums());
}

void MainWindow::sortByHeader(int /*row*/, int column) {
    ListWindow::toggleSort(m_state.ledgerSortColumn, m_state.ledgerSortOrder, column,
                           &LedgerQuery::sortColumnForHeader);
    runQuery();
}

// ----------------------------------------------------- the current cell

MainWindow::CurrentCell MainWindow::currentCell() const {
    const int row = m_grid->currentRow();
    const int at = row - m_grid->bodyRow();
    const LedgerRows& rows = ledgerRows();
    if (!isDataRow(row) || at < 0 || at >= rows.size())
        return {};
    CurrentCell cell{row, std::max(m_grid->currentColumn(), 0), rows.id(at), 0};
    if (rows.marker(at) == '>')
        cell.parentId = rows.parentMarker(at);
    return cell;
}

void MainWindow::restoreCurrentCell(const CurrentCell& cell) {
    if (cell.row < 0 || m_grid->rowCount() <= kHeaderRows)
        return;
    const LedgerRows& rows = ledgerRows();
    int at = rows.find(cell.id, true);
    if (at < 0 && cell.parentId > 0)
        at = rows.find(cell.parentId, true);
    const int row = at >= 0 ? m_grid->bodyRow() + at : std::min(cell.row, m_grid->rowCount() - 1);
    m_grid->setCurrentCell(row, cell.column);
}

// ------------------------------------------------------ after a commit

bool MainWindow::showsOnlyOneCommitAgo(const Statement& statement) {
    if (!m_shownCurrent || m_shownSql != statement.sql || m_shownParams != statement.params ||
        ledgerRows().hasSetTexts())
        return false;
    // Every write of the ledger logs one record with it: one more record than
    // at the read is this commit's, and nothing else has been written since.
    return OperationLog::lastId(*m_connection) == m_logMark + 1;
}

void MainWindow::refreshChangedRows(const std::vector<qint64>& changedIds) {
    if (!m_connection)
        return;
    const Statement statement = composedQuery();
    const CurrentCell current = currentCell();
    try {
        if (!showsOnlyOneCommitAgo(statement)) {
            showLedger(statement);
            return;
        }
        // The other rows are as read: same values, same filters, same order.
        // Only the changed rows are read again, through the statement itself,
        // and go where the statement puts them.
        const LedgerRows fresh =
            LedgerGrid::read(*m_connection, LedgerQuery::among(statement, changedIds));
        const RowRefresh plan =
            planRefresh(ledgerRows(), fresh, changedIds,
                        LedgerQuery::sortOf(m_state.ledgerSortColumn, m_state.ledgerSortOrder));
        if (plan.rerun) {
            showLedger(statement);
            return;
        }
        m_state.ledgerQuery = statement.sql;
        const int first = m_grid->bodyRow();
        auto edit = [](GridRows& body) -> LedgerRows& { return ledgerRowsOf(body)->edit(); };
        for (const auto& [row, freshRow] : plan.overwrite)
            m_grid->changeBodyRows(first + row, first + row, [&](GridRows& body) {
                edit(body).replace(row, fresh, freshRow);
            });
        for (const int row : plan.collapse)
            m_grid->changeBodyRows(first + row, first + row,
                                   [&](GridRows& body) { edit(body).setMarker(row, '+'); });
        // removed from the bottom up, each run of adjacent rows at once
        for (auto it = plan.remove.rbegin(); it != plan.remove.rend();) {
            int top = *it;
            const int bottom = top;
            while (++it != plan.remove.rend() && *it == top - 1)
                top = *it;
            m_grid->deleteRows(first + top, bottom - top + 1);
        }
        for (const auto& [row, freshRow] : plan.insert)
            m_grid->insertBodyRows(first + row, 1, [&](GridRows& body, int at) {
                edit(body).replace(at, fresh, freshRow);
            });
        m_grid->clearLooks(first, 0, m_grid->rowCount() - 1, kColumns - 1);
        computeTotals();
        ++m_logMark;
    } catch (const DbError& e) {
        m_shownCurrent = false;
        reportError(e.message());
        return;
    }
    restoreCurrentCell(current);
}

// ---------------------------------------------------------- sub-records

LedgerRows MainWindow::querySubRecords(qint64 parentId) {
    return SubRecordRows::query(*m_connection, parentId);
}

void MainWindow::insertSubRecordRows(int position, const LedgerRows& rows) {
    m_subRecords->insert(position, rows);
}

void MainWindow::toggleSubRecords(int row) {
    const int at = row - m_grid->bodyRow();
    if (!isDataRow(row) || !m_connection || at < 0 || at >= ledgerRows().size())
        return;
    try {
        m_subRecords->toggle(*m_connection, row, at, ledgerRows());
    } catch (const DbError& e) {
        reportError(e.message());
    }
}

bool MainWindow::isDataRow(int row) const {
    return row >= kHeaderRows && row < m_grid->rowCount();
}

// ------------------------------------------------------------ the grid

void MainWindow::gridDoubleClicked() {
    const int row = m_grid->currentRow();
    if (!isDataRow(row))
        return;
    const QString marker = m_grid->cellText(row, Marker);
    if (marker == kCollapsed || marker == kExpanded) {
        toggleSubRecords(row);
        return;
    }
    if (m_state.entryWindowOpen && m_entryWindow) {
        // with the entry window open, a double click picks the row it works on
        m_entryWindow->setRecordId(m_grid->cellText(row, Id));
        return;
    }
    openAllocation(row);
}

// ------------------------------------------------------------ allocation

void MainWindow::allocateFromCurrentRow() {
    const int row = m_grid->currentRow();
    if (m_grid->rowCount() <= kHeaderRows || !isDataRow(row))
        return;
    const QString marker = m_grid->cellText(row, Marker);
    if (marker == kCollapsed || marker == kExpanded) {
        // an indicator that has sub-records is not allocated directly
        toggleSubRecords(row);
        return;
    }
    if (m_state.entryWindowOpen)
        return;
    openAllocation(row);
}

void MainWindow::openAllocation(int row) {
    if (refusedReadOnly())
        return;
    if (!m_allocationWindow) {
        QStringList units;
        for (int k = 0; k < m_unitBox->count(); ++k)
            units << m_unitBox->itemText(k);
        try {
            m_allocationWindow = new AllocationWindow(m_state, m_dialogs, m_clock, units, this);
        } catch (const DbError& e) {
            reportError(e.message());
            return;
        }
        m_allocationWindow->setWindowFlag(Qt::Window);
        connect(m_allocationWindow, &AllocationWindow::ledgerChanged, this,
                [this, window = m_allocationWindow] {
                    const auto changed = window ? changedByCommit(window->form()) : std::nullopt;
                    if (changed)
                        refreshChangedRows(*changed);
                    else
                        runQuery();
                });
        m_allocationWindow->show();
    }
    // open once the window exists; its destruction clears the flag again
    m_state.allocationWindowOpen = true;
    Q_UNUSED(row); // the current row: a click or a double click made it current
    const QStringList cells = currentLedgerRow();
    if (cells.isEmpty())
        return;
    m_allocationWindow->loadFromLedger(cells, cells.value(Id), cells.value(ParentMarker));
}

void MainWindow::openAllocationDetails() {
    if (m_state.allocationWindowOpen && m_allocationWindow)
        delete m_allocationWindow.data();
    try {
        AllocationDetailsWindow details(m_state, m_dialogs, m_clock);
        details.setFileOpener(*m_opener);
        connect(&details, &AllocationDetailsWindow::ledgerChanged, this, &MainWindow::runQuery);
        m_openDetails = &details;
        m_dialogs.runModal(details);
        m_openDetails = nullptr;
    } catch (const DbError& e) {
        m_state.detailsIndicatorFilter.clear();
        reportError(e.message());
    }
}

void MainWindow::openExecutionOverview() {
    try {
        if (!m_overviewWindow) {
            m_overviewWindow = new ExecutionOverviewWindow(
                m_state.databasePath, m_dialogs, *m_opener, m_clock.today().year(),
                [this](const QString& unit) { filterLedgerToUnit(unit); }, this);
            m_overviewWindow->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_overviewWindow->load(filters());
        m_overviewWindow->show();
        m_overviewWindow->raise();
        m_overviewWindow->activateWindow();
    } catch (const DbError& e) {
        delete m_overviewWindow.data();
        reportError(e.message());
    }
}

ExecutionOverviewWindow* MainWindow::overviewWindow() const {
    return m_overviewWindow;
}

void MainWindow::filterLedgerToUnit(const QString& unit) {
    m_unitBox->setEditText(unit);
    runQuery();
}

void MainWindow::detailsOfCurrentIndicator() {
    const int row = m_grid->currentRow();
    if (!isDataRow(row))
        return;
    m_state.detailsIndicatorFilter = m_grid->cellText(row, Id);
    openAllocationDetails();
}

void MainWindow::detailsOfAllIndicators() {
    if (m_grid->rowCount() > kHeaderRows)
        openAllocationDetails();
}

// ------------------------------------------------------ ledger access

int MainWindow::ledgerRowCount() const {
    return m_grid->rowCount();
}

QStringList MainWindow::currentLedgerRow() const {
    const int row = m_grid->currentRow();
    if (!isDataRow(row))
        return {};
    QStringList cells;
    for (int c = 0; c < kColumns; ++c)
        cells << m_grid->cellText(row, c);
    return cells;
}

void MainWindow::refreshLedger() {
    runQuery();
}

// -------------------------------------------------------- indicator entry

IndicatorEntryWindow* MainWindow::openIndicatorEntry() {
    if (refusedReadOnly())
        return nullptr;
    if (!isDataRow(m_grid->currentRow()))
        m_grid->setCurrentCell(kHeaderRows, Id);
    // An open entry window is replaced by a fresh one, so the new mode starts
    // from the current row with a snapshot of its own.
    if (m_entryWindow)
        delete m_entryWindow.data();
    try {
        m_entryWindow = new IndicatorEntryWindow(m_state, m_dialogs, m_clock, *this, this);
    } catch (const DbError& e) {
        reportError(e.message());
        return nullptr;
    }
    m_entryWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_entryWindow->setWindowFlag(Qt::Window);
    m_entryWindow->show();
    const int row = m_grid->currentRow();
    if (!isDataRow(row) || m_grid->cellText(row, Marker) == kSubRecord) {
        m_entryWindow->setSubRecordBoxVisible(false);
        m_entryWindow->setCloseBoxVisible(false);
    }
    return m_entryWindow;
}

void MainWindow::modifyIndicator() {
    if (!isDataRow(m_grid->currentRow()))
        return;
    if (IndicatorEntryWindow* w = openIndicatorEntry()) {
        w->setMode(EntryMode::Modify);
        w->setSubRecordBoxVisible(false);
    }
}

void MainWindow::deleteIndicator() {
    const int row = m_grid->currentRow();
    if (!isDataRow(row) || refusedReadOnly())
        return;
    const QString refusal =
        IndicatorSave::deleteRefusal(wholeNumber(m_grid->cellText(row, SubCount)),
                                     ParseAmount(m_grid->cellText(row, Allocated)));
    if (!refusal.isEmpty()) {
        m_dialogs.message(this, refusal);
        return;
    }
    if (IndicatorEntryWindow* w = openIndicatorEntry()) {
        w->setMode(EntryMode::Delete);
        w->setSubRecordBoxVisible(false);
        w->setCloseBoxVisible(false);
        w->setParentId(m_grid->cellText(row, ParentMarker));
    }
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
    m_reports->print(m_connection.get(), *m_opener);
}

void MainWindow::exportLedgerReport() {
    m_reports->exportWorkbook(m_connection.get(), *m_opener);
}

void MainWindow::printLedgerGrid() {
    m_grid->setPrintTitle(QStringLiteral("Velmora"), QStringLiteral("黑体"), 22, true, 2);
    QPrintPreviewDialog preview(this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, m_grid,
            [this](QPrinter* printer) { m_grid->print(printer); });
    m_dialogs.runModal(preview);
}

void MainWindow::exportLedgerWorkbook() {
    // the exported columns, those the user hid left out
    m_list->exportGrid({QStringLiteral("Velmora")},
                       LedgerColumns::Layout::standard().exportColumns(m_state.ledgerHiddenColumns),
                       {}, *m_opener);
}

void MainWindow::reportError(const QString& message) {
    m_list->reportError(message);
}

} // namespace velmora
