// The windows on the screen the test program runs on (ctest runs it on a
// 1366 x 768 and on a 1920 x 1080 screen), with long names: each text named
// here fits the width its box, list, cell or column gives it, measured with
// the font's metrics, and no window is larger than the screen leaves for it.
// Pictures of each go beside the test program for a person to look at.
#include "core/db/Connection.h"
#include "core/ledger/LedgerFill.h"
#include "core/settings/IniFile.h"
#include "gui/entry/IndicatorEntryWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/reports/ReportPreview.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "gui/startup/LoginWindow.h"
#include "gui/transfer/TransferListWindow.h"
#include "gui/transfer/TransferWindow.h"
#include "support/MainWindowFixture.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::LedgerGrid;

namespace {

const QString kLedger = QStringLiteral("2025年专项指标");
const QString kLongUnit = QStringLiteral("Tolmar县教育局直属第一实验小学附属幼儿园");
const QString kLongSubject = QStringLiteral("普通教育（义务教育阶段）学前教育");
// the grid's room left and right of a cell's text
constexpr int kCellMargin = 3;

QRect screenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString screenName() {
    return QStringLiteral("%1x%2").arg(screenArea().width()).arg(screenArea().height());
}

// The room for text in a combo box's field at its present size.
int textRoom(const QComboBox& c) {
    QStyleOptionComboBox option;
    option.initFrom(&c);
    option.editable = c.isEditable();
    option.frame = c.hasFrame();
    const int field =
        c.style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &c)
            .width();
    return c.isEditable() ? field - 4 : field;
}

// What of `texts` is wider than `room` pixels in `font`, said for a message;
// "" when every one fits.
QString tooWide(const QFont& font, int room, const QStringList& texts, const QString& where) {
    const QFontMetrics metrics(font);
    QStringList out;
    for (const QString& t : texts)
        if (metrics.horizontalAdvance(t) > room)
            out << QStringLiteral("%1: \"%2\" needs %3 of %4 px")
                       .arg(where, t)
                       .arg(metrics.horizontalAdvance(t))
                       .arg(room);
    return out.join('\n');
}

// Every text of a combo box: whole in its field (the current one) and in its
// list (each item).
QString comboCut(const QComboBox& c) {
    QStringList items;
    for (int k = 0; k < c.count(); ++k)
        items << c.itemText(k);
    const QAbstractItemView* list = c.view();
    const int listRoom = std::max(list->minimumWidth(), c.width()) - 2 * list->frameWidth() -
                         c.style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 8;
    QStringList problems{
        tooWide(c.font(), textRoom(c), {c.currentText()}, c.objectName()),
        tooWide(c.font(), listRoom, items, c.objectName() + QStringLiteral(" list"))};
    problems.removeAll(QString());
    return problems.join('\n');
}

// Every body cell of `columns` whole in its column.
QString gridCut(const GridControl& g, const std::vector<int>& columns) {
    QStringList problems;
    for (int c : columns) {
        const QString p =
            tooWide(g.font(), g.columnWidth(c) - 2 * kCellMargin,
                    test::gridColumn(g, c, g.headerRows()), QStringLiteral("column %1").arg(c));
        if (!p.isEmpty())
            problems << p;
    }
    return problems.join('\n');
}

} // namespace

class WindowTextsTest : public test::MainWindowTestCase {
    Q_OBJECT

public:
    WindowTextsTest() : test::MainWindowTestCase(QDateTime(QDate(2027, 3, 9), QTime(9, 30, 0))) {}

private:
    void save(QWidget& w, const QString& name) {
        const QString problem =
            test::saveRender(w, QStringLiteral("texts-%1-%2").arg(screenName(), name), 1.0);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    static void fitsScreen(const QWidget& w) {
        QVERIFY2(screenArea().contains(w.frameGeometry()),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                .arg(w.objectName())
                                .arg(w.frameGeometry().x())
                                .arg(w.frameGeometry().y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())));
    }

    bool openLedger() {
        m_main.reset();
        if (!openMain(kLedger + QStringLiteral(".db")))
            return false;
        // as a maximised window: its frame within the screen's area
        m_main->showNormal();
        if (!QTest::qWaitForWindowExposed(m_main.get()))
            return false;
        const QRect frame = m_main->frameGeometry();
        const QRect inner = m_main->geometry();
        m_main->setGeometry(
            screenArea().adjusted(inner.left() - frame.left(), inner.top() - frame.top(),
                                  inner.right() - frame.right(), inner.bottom() - frame.bottom()));
        return true;
    }

private slots:
    void initTestCase() {
        Skin::installFontSubstitutes();
        qApp->setStyleSheet(Skin::load());
    }
    void cleanupTestCase() { qApp->setStyleSheet(QString()); }

    void init() {
        freshOffice();
        IniFile::write(m_state->configPath(), "文号", "编号头", "Tolmar财建");
        IniFile::write(m_state->configPath(), "文号", "号码", "11");
        IniFile::write(m_state->configPath(), "数据库", "文件名", kLedger + ".db");
        auto db = test::makeLedger(m_dir->path(), kLedger);
        test::addIndicator(*db, test::indicatorRow(kLongUnit, 98765432.1, 0, -1,
                                                   {{"d", kLongSubject}, {"i", "2050201"}}));
        test::addIndicator(*db, test::indicatorRow("县卫生局", 5000, 1000, -1));
        test::addIndicator(*db, test::indicatorRow("县财政局", 1234567.89, 0, -1,
                                                   {{"d", "行政运行"}, {"i", "2010101"}}));
    }
    void cleanup() { closeMain(); }

    void loginListsWholeNames() {
        LoginWindow w(*m_state, m_dialogs, m_clock);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* ledgers = unit<QComboBox>(&w, "组合框2");
        QCOMPARE(ledgers->currentText(), kLedger + ".db");
        QVERIFY2(comboCut(*ledgers).isEmpty(), qPrintable(comboCut(*ledgers)));
        auto* users = unit<QComboBox>(&w, "组合框1");
        QVERIFY2(comboCut(*users).isEmpty(), qPrintable(comboCut(*users)));
        // the add button stays beside the list
        QCOMPARE(unit<QPushButton>(&w, "按钮3")->x(), ledgers->geometry().right() + 4);
        fitsScreen(w);
        save(w, "LoginWindow");
    }

    void ledgerRowsShowTheSubjectWhole() {
        QVERIFY(openLedger());
        GridControl* g = m_main->grid();
        QTRY_VERIFY2(gridCut(*g, {Subject}).isEmpty(), qPrintable(gridCut(*g, {Subject})));
        // the room came from what the amounts leave: they read whole too
        QVERIFY2(gridCut(*g, {LastYear, Initial, Adjustment, Addition, Total, Allocated, Balance})
                     .isEmpty(),
                 qPrintable(gridCut(*g, {Total, Balance})));
        fitsScreen(*m_main);
        save(*m_main, "MainWindow");
    }

    void entryWindowShowsLongUnits() {
        QVERIFY(openLedger());
        GridControl* g = m_main->grid();
        g->setCurrentCell(test::gridRowOf(*g, Unit, kLongUnit, kHeaderRows), Id);
        QTest::mouseClick(unit<QPushButton>(m_main.get(), "进货入库"), Qt::LeftButton);
        IndicatorEntryWindow* w = m_main->entryWindow();
        QVERIFY(w);
        w->prefill();
        auto* units = unit<QComboBox>(w, "组合框1");
        QCOMPARE(units->currentText(), kLongUnit);
        for (const char* name :
             {"组合框1", "组合框2", "组合框3", "组合框4", "组合框5", "组合框6"}) {
            const QString cut = comboCut(*unit<QComboBox>(w, name));
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
        // the amounts' column moved over with the wider boxes
        QVERIFY(unit<QLineEdit>(w, "编辑框1")->x() > units->geometry().right());
        fitsScreen(*w);
        save(*w, "IndicatorEntryWindow");
    }

    void transferListShowsWholeNumbers() {
        QVERIFY(openLedger());
        GridControl* g = m_main->grid();
        g->setCurrentCell(test::gridRowOf(*g, Unit, "县卫生局", kHeaderRows), Id);
        m_main->ledgerMenu()->findChild<QAction*>("指标调剂...")->trigger();
        TransferWindow* t = m_main->findChild<TransferWindow*>("TransferWindow");
        QVERIFY(t);
        QVERIFY(t->chooseTarget(1));
        unit<QLineEdit>(t, "调剂金额")->setText("120");
        m_dialogs.confirms.push_back(false); // no notice
        unit<QPushButton>(t, "确定调剂")->click();
        QVERIFY2(m_dialogs.messages.contains("调剂成功！"), qPrintable(m_dialogs.lastMessage()));

        QTest::mouseClick(unit<QPushButton>(m_main.get(), "调剂记录"), Qt::LeftButton);
        TransferListWindow* list = m_main->transferListWindow();
        QVERIFY(list);
        list->resize(list->size().boundedTo(screenArea().size()));
        GridControl* rows = list->grid();
        QCOMPARE(rows->cellText(1, TransferListWindow::Number), QString("Tolmar财建[2027]12号"));
        std::vector<int> all(TransferListWindow::Columns);
        std::iota(all.begin(), all.end(), 0);
        QVERIFY2(gridCut(*rows, all).isEmpty(), qPrintable(gridCut(*rows, all)));
        fitsScreen(*list);
        save(*list, "TransferListWindow");
    }

    void printPreviewFitsTheScreen() {
        QVERIFY(openLedger());
        m_main->ledgerMenu()->findChild<QAction*>("打印")->trigger();
        auto* preview = m_main->findChild<ReportPreview*>();
        QVERIFY(preview);
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        fitsScreen(*preview);
        // no larger than it was made to be where the screen has room
        QVERIFY(preview->width() <= 1000 && preview->height() <= 760);
        save(*preview, "ReportPreview");
        preview->close();
    }
};

QTEST_MAIN(WindowTextsTest)
#include "test_window_texts.moc"
