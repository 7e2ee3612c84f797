// The execution overview window: opened by its toolbar button over the
// ledger's filters, a click on a unit's row or bar filters the ledger, the
// table and the charts go to files, and a picture of it to look at.
#include "core/db/Connection.h"
#include "core/db/DatabaseFiles.h"
#include "core/ledger/LedgerFill.h"
#include "core/users/UserAdmin.h"
#include "gui/grid/GridControl.h"
#include "gui/overview/ExecutionOverviewWindow.h"
#include "gui/overview/OverviewCharts.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "support/RecordingFileOpener.h"
#include "support/TestSupport.h"
#include "support/XlsxReader.h"

#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <sys/stat.h>

using namespace velmora;
using velmora::test::unit;

// Each test logs in to the ledger built by init(), opens the overview by its toolbar button and
// compares it with the ledger grid or with the files it exports. Those files are handed to
// m_opener, which keeps their paths for the checks.
class ExecutionOverviewWindowTest : public test::WindowTestCase {
    Q_OBJECT

    test::RecordingFileOpener m_opener;

    // Logs in and returns the running main window, or null when the start fails, so callers check
    // the result first. The handler uses no local variables, so it can stay installed after this
    // returns.
    std::unique_ptr<MainWindow> start() {
        m_dialogs.onModal = [&](QDialog& d) {
            test::answerLogin(d, "2026年专项指标.db", "admin", "secret");
            return d.result();
        };
        auto w = std::make_unique<MainWindow>(*m_state, m_dialogs, m_clock);
        w->setFileOpener(m_opener);
        // The move is needed because a unique_ptr cannot be copied; on failure the window is
        // destroyed here.
        return w->start() ? std::move(w) : nullptr;
    }

    // The window the toolbar button opens.
    static ExecutionOverviewWindow* openOverview(MainWindow& w) {
        // The button is found by object name and its caption is checked as well, so a renamed
        // caption also gives null.
        auto* button = unit<QPushButton>(&w, "执行情况");
        if (!button || button->text() != QStringLiteral("执行情况"))
            return nullptr;
        button->click();
        return w.findChild<ExecutionOverviewWindow*>("ExecutionOverviewWindow");
    }

    // Expects an item in every cell: item() gives null for an unset one, and text() would then be
    // called on null.
    static QStringList tableColumn(const QTableWidget& t, int c) {
        QStringList out;
        for (int r = 0; r < t.rowCount(); ++r)
            out << t.item(r, c)->text();
        return out;
    }

private slots:
    // Four units with known results: 250 of 1,000, 100 of 400, 100 of 300, and one with no budget
    // at all for the rate that cannot be computed. 县卫生局 also has a sub-record, to show that its
    // amounts are not counted twice.
    void init() {
        freshProgram();
        m_opener.opened.clear();
        UserAdmin::createUserStore(m_dir->path(), "admin", "secret", m_clock.now());
        auto db = test::makeLedger(m_dir->path(), "2026年专项指标");
        test::addIndicator(*db, test::indicatorRow("县教育局", 1000, 250, -1));
        test::addIndicator(*db, test::indicatorRow("县教育局附属小学", 400, 100, -1));
        const qint64 health =
            test::addIndicator(*db, test::indicatorRow("县卫生局", 300, 100, 0, {{"9", 1.0}}));
        // Names the row above as its parent through the last argument, so that row's id must be
        // known first.
        const qint64 sub =
            test::addIndicator(*db, test::indicatorRow("县卫生局", 120, 100, double(health)));
        test::addIndicator(*db, test::indicatorRow("县农业局", 0, 0, -1));
        // The one allocation record, against the sub-record and its parent; its date in May is
        // what the monthly figures are checked by.
        db->insert("data1", {{"b", "县卫生院"},
                             {"1", 100.0},
                             {"2", double(sub)},
                             {"3", double(health)},
                             {"day1", "2026-05-20 00:00:00"}});
    }

    void opensByItsButtonOverTheFilters() {
        auto w = start();
        QVERIFY(w);
        unit<QComboBox>(w.get(), "组合框3")->setEditText("县教育局");
        ExecutionOverviewWindow* o = openOverview(*w);
        QVERIFY(o);
        QVERIFY(o->isVisible());
        QCOMPARE(o->windowTitle(), QStringLiteral("执行情况"));
        QTableWidget* t = o->table();
        // The filter matches part of a name, so the school is listed along with the office.
        QCOMPARE(tableColumn(*t, 0), QStringList({"县教育局", "县教育局附属小学", "合计"}));
        // The total's rate comes from the sums, (250 + 100) / (1,000 + 400) = 25.00, not from
        // adding up the rates.
        QCOMPARE(tableColumn(*t, 4), QStringList({"25.00", "25.00", "25.00"}));

        // a second click reads again under the filters as they stand now
        unit<QComboBox>(w.get(), "组合框3")->setEditText(QString());
        // The same window is used again and not a second one opened beside it.
        QCOMPARE(openOverview(*w), o);
        QCOMPARE(tableColumn(*t, 0),
                 QStringList({"县卫生局", "县教育局", "县教育局附属小学", "县农业局", "合计"}));
        QCOMPARE(tableColumn(*t, 3),
                 QStringList({"200.00", "750.00", "300.00", "0.00", "1,250.00"}));
        // 县卫生局 is 100 / 300 = 33.33; with the sub-record added it would be 200 / 420 = 47.62. The
        // total is 450 / 1,700 = 26.47, and a zero budget shows a dash instead of dividing by it.
        QCOMPARE(tableColumn(*t, 4), QStringList({"33.33", "25.00", "25.00", "—", "26.47"}));
        // Months count from 0, so index 4 is May.
        QCOMPARE(o->overview().months[4], Money::fromWhole(100));
    }

    // A click on a unit's row or bar: the unit box holds the unit and the
    // ledger lists only its indicators.
    void clickFiltersTheLedger_data() {
        // Qt Test runs the function of the same name once for each row here, with a fresh init()
        // each time.
        QTest::addColumn<bool>("bar");
        QTest::newRow("row") << false;
        QTest::newRow("bar") << true;
    }
    void clickFiltersTheLedger() {
        QFETCH(bool, bar);
        auto w = start();
        QVERIFY(w);
        ExecutionOverviewWindow* o = openOverview(*w);
        QVERIFY(o);
        if (bar) {
            StackedBarChart* bars = o->barChart();
            // Bars have an order of their own, so the unit's index is looked up and not taken from
            // the table.
            const int index = int(o->barUnits().indexOf("县卫生局"));
            QVERIFY(index >= 0);
            // a click in the middle of that unit's bar
            const QRect barRect = bars->barRect(index);
            QVERIFY(!barRect.isEmpty());
            QTest::mouseClick(bars, Qt::LeftButton, {}, barRect.center());
        } else {
            // 县卫生局 is in row 0 when nothing is filtered. The click goes to the viewport, because
            // that widget receives a table's mouse events and visualItemRect() uses its
            // coordinates.
            QTableWidget* t = o->table();
            const QRect cell = t->visualItemRect(t->item(0, 1));
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
        }
        QCOMPARE(unit<QComboBox>(w.get(), "组合框3")->currentText(), QStringLiteral("县卫生局"));
        // One entry, although the unit has two records: the sub-record does not appear as a row of
        // its own.
        QCOMPARE(test::gridColumn(*w->grid(), 2, LedgerGrid::kHeaderRows),
                 QStringList({"县卫生局"}));

        // the total row filters nothing
        const int before = w->grid()->rowCount();
        QTableWidget* t = o->table();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                          t->visualItemRect(t->item(t->rowCount() - 1, 0)).center());
        QCOMPARE(w->grid()->rowCount(), before);
    }

    void exports() {
        auto w = start();
        QVERIFY(w);
        ExecutionOverviewWindow* o = openOverview(*w);
        QVERIFY(o);
        const QString base = m_dir->filePath("out");
        m_dialogs.files = {base + ".xlsx"};
        QMetaObject::invokeMethod(unit<QPushButton>(o, "导出Excel"), "click");
        // Row 1 is the title, row 2 the headings, rows 3 to 6 the units in the table's order and
        // row 7 the total.
        const test::XlsxSheet sheet = test::readXlsx(base + ".xlsx");
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.cell("A1"), QStringLiteral("执行情况"));
        QCOMPARE(sheet.cell("E2"), QStringLiteral("执行率 %"));
        QCOMPARE(sheet.cell("A3"), QStringLiteral("县卫生局"));
        QCOMPARE(sheet.cell("E6"), QStringLiteral("—"));
        QCOMPARE(sheet.cell("A7"), QStringLiteral("合计"));
        QCOMPARE(sheet.cell("D7"), QStringLiteral("1,250.00"));
        // Amounts are written as text too, which keeps "1,250.00" and the dash exactly as the
        // window shows them.
        QVERIFY(sheet.cellsNotText().isEmpty());

        m_dialogs.files = {base + ".png"};
        unit<QPushButton>(o, "导出PNG")->click();
        m_dialogs.files = {base}; // the suffix is added
        unit<QPushButton>(o, "导出PDF")->click();
        QVERIFY(QImage(base + ".png").width() > 100);
        QVERIFY(test::fileBytes(base + ".pdf").startsWith("%PDF"));
        for (const char* suffix : {".xlsx", ".png", ".pdf"}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(base + suffix).constData(), &st), 0);
            // The mask keeps the permission bits along with set-id and sticky; what is left must
            // be read and write for the owner alone.
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
        }
        // The opener gets the name the file was really saved under, so the PDF's path includes the
        // added suffix.
        QCOMPARE(m_opener.opened, QStringList({base + ".xlsx", base + ".png", base + ".pdf"}));
        QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.join('\n')));

        // printing goes through the print preview, as a modal window of the dialogs
        QString shown;
        m_dialogs.onModal = [&](QDialog& d) {
            shown = QString::fromLatin1(d.metaObject()->className());
            return int(QDialog::Rejected);
        };
        unit<QPushButton>(o, "打印")->click();
        QCOMPARE(shown, QStringLiteral("QPrintPreviewDialog"));
    }

    // With more units than bars: the 20 largest budgets and "其他".
    void render() {
        {
            // The inner block closes this connection before the program opens the same ledger.
            auto db = Connection::open(m_state->filePath("2026年专项指标.db"), "setup");
            // Unit i has a budget of i * 250,000 and i * i * 10,000 allocated, a rate of 4 * i
            // percent: 4 for the first, 88 for the 22nd. Both parts of each bar therefore have
            // some length.
            for (int i = 1; i <= 22; ++i)
                test::addIndicator(*db, test::indicatorRow(QStringLiteral("第%1乡镇财政所").arg(i),
                                                           i * 250000.0, i * i * 10000.0, -1));
        }
        Skin::installFontSubstitutes();
        m_state->skinEngineModule = Skin::load();
        auto w = start();
        QVERIFY(w);
        ExecutionOverviewWindow* o = openOverview(*w);
        QVERIFY(o);
        const QString problem =
            test::saveRender(*o, QStringLiteral("ExecutionOverviewWindow"), test::runScale());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // what was drawn: 20 bars and "其他", each with its label and both
        // parts, and the bars' two colours on the picture of the chart
        auto* bars = o->findChild<StackedBarChart*>(QStringLiteral("柱状图"));
        QVERIFY(bars);
        QCOMPARE(bars->series().size(), size_t(2));
        // There are 26 units with the four from init(). Units 3 to 22 have the 20 largest budgets;
        // the other six are merged into one bar, which makes 21.
        QCOMPARE(bars->series().at(0).values.size(), size_t(21));
        QCOMPARE(bars->categories().size(), 21);
        // Categories count from the bottom of the chart upwards, so the largest budget is last and
        // is drawn at the top.
        QVERIFY(bars->categories().last().startsWith(QStringLiteral("第22乡镇财政所")));
        QVERIFY(bars->categories().first().startsWith(QStringLiteral("其他")));
        // every bar is drawn where a click finds it, one above the other
        for (int k = 0; k < 21; ++k) {
            const QRect bar = bars->barRect(k);
            QVERIFY2(!bar.isEmpty() && bars->rect().contains(bar),
                     qPrintable(bars->categories().at(k)));
            // categoryAt() must undo barRect(), or a click would filter by a different unit than
            // the one under the mouse.
            QCOMPARE(bars->categoryAt(bar.center()), k);
            // Screen y grows downwards, so a bottom smaller than the previous bar's top means
            // above it, with no overlap.
            if (k > 0)
                QVERIFY(bar.bottom() < bars->barRect(k - 1).top());
        }
        const QImage picture = bars->grab().toImage();
        int allocated = 0, balance = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // Drops the alpha byte so that the pixel compares equal to a plain RGB value.
                const QRgb p = picture.pixel(x, y) & 0xffffff;
                // The comparison is 0 or 1, so this counts exact matches; blended edge pixels do
                // not add to either sum.
                allocated += p == 0x3b6eb5;
                balance += p == 0xf0a83c;
            }
        QVERIFY2(allocated > 500 && balance > 500,
                 qPrintable(QStringLiteral("%1 and %2 bar pixels").arg(allocated).arg(balance)));
        // The style sheet belongs to the whole application and would outlast this test's window.
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(ExecutionOverviewWindowTest)
#include "test_execution_overview_window.moc"
