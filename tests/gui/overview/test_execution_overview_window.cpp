// The execution overview window: opened by its toolbar button over the
// ledger's filters, a click on a unit's row or bar filters the ledger, the
// table and the charts go to files, and a picture of it to look at.
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/ledger/LedgerFill.h"
#include "gui/grid/GridControl.h"
#include "gui/overview/ExecutionOverviewWindow.h"
#include "gui/overview/OverviewCharts.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "support/MainWindowFixture.h"
#include "support/TestSupport.h"
#include "support/XlsxReader.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QtTest>

#include <sys/stat.h>

using namespace velmora;
using velmora::test::unit;

class ExecutionOverviewWindowTest : public test::MainWindowTestCase {
    Q_OBJECT

    std::unique_ptr<MainWindow> start() { return startMain("2026年专项指标.db"); }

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
    void init() {
        freshOffice();
        auto db = test::makeLedger(m_dir->path(), "2026年专项指标");
        test::addIndicator(*db, test::indicatorRow("县教育局", 1000, 250, -1));
        test::addIndicator(*db, test::indicatorRow("县教育局附属小学", 400, 100, -1));
        const qint64 health =
            test::addIndicator(*db, test::indicatorRow("县卫生局", 300, 100, 0, {{"9", 1.0}}));
        const qint64 sub =
            test::addIndicator(*db, test::indicatorRow("县卫生局", 120, 100, double(health)));
        test::addIndicator(*db, test::indicatorRow("县农业局", 0, 0, -1));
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
    // ledger lists exactly its indicators (not those of 县教育局附属小学,
    // whose name holds it), until the clerk changes the box.
    void clickFiltersTheLedger_data() {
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
        QVERIFY(QTest::qWaitForWindowExposed(o));
        if (bar) {
            StackedBarChart* bars = o->barChart();
            const int index = int(o->barUnits().indexOf("县教育局"));
            QVERIFY(index >= 0);
            // a click in the middle of that unit's bar
            const QRect barRect = bars->barRect(index);
            QVERIFY(!barRect.isEmpty());
            QTest::mouseClick(bars, Qt::LeftButton, {}, barRect.center());
        } else {
            QTableWidget* t = o->table();
            QCOMPARE(t->item(1, 0)->text(), QStringLiteral("县教育局"));
            const QRect cell = t->visualItemRect(t->item(1, 1));
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
        }
        auto* box = unit<QComboBox>(w.get(), "组合框3");
        QCOMPARE(box->currentText(), QStringLiteral("县教育局"));
        QCOMPARE(test::gridColumn(*w->grid(), 2, LedgerGrid::kHeaderRows),
                 QStringList({"县教育局"}));
        // 查询 with the text as it stands keeps the whole name
        unit<QPushButton>(w.get(), "查询")->click();
        QCOMPARE(test::gridColumn(*w->grid(), 2, LedgerGrid::kHeaderRows),
                 QStringList({"县教育局"}));
        // the overview follows the ledger to that one unit
        QTRY_COMPARE(tableColumn(*o->table(), 0), QStringList({"县教育局", "合计"}));

        // the clerk's own change of the box is a contains-match again
        box->setEditText("县教育");
        box->setEditText("县教育局");
        unit<QPushButton>(w.get(), "查询")->click();
        QCOMPARE(test::gridColumn(*w->grid(), 2, LedgerGrid::kHeaderRows).size(), 2);

        // the total row filters nothing
        QTRY_VERIFY(!o->followPending());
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
        const test::XlsxSheet sheet = test::readXlsx(base + ".xlsx");
        QVERIFY2(sheet.ok, qPrintable(sheet.error));
        QCOMPARE(sheet.cell("A1"), QStringLiteral("执行情况"));
        QCOMPARE(sheet.cell("E2"), QStringLiteral("执行率 %"));
        QCOMPARE(sheet.cell("A3"), QStringLiteral("县卫生局"));
        QCOMPARE(sheet.cell("E6"), QStringLiteral("—"));
        QCOMPARE(sheet.cell("A7"), QStringLiteral("合计"));
        // amounts and rates are numbers; a unit without a rate shows the dash
        QCOMPARE(sheet.cell("D7"), QStringLiteral("1250"));
        QCOMPARE(sheet.formats.value("D7"), QStringLiteral("#,##0.00"));
        QCOMPARE(sheet.types.value("E6"), QStringLiteral("inlineStr"));
        QCOMPARE(sheet.numberCells("0.00").size() + sheet.numberCells("#,##0.00").size(),
                 sheet.numberCells().size());
        QCOMPARE(sheet.numberCells("#,##0.00").size(), 5 * 3);
        QCOMPARE(sheet.types.value("A3"), QStringLiteral("inlineStr"));

        m_dialogs.files = {base + ".png"};
        unit<QPushButton>(o, "导出PNG")->click();
        m_dialogs.files = {base}; // the suffix is added
        unit<QPushButton>(o, "导出PDF")->click();
        QVERIFY(QImage(base + ".png").width() > 100);
        QVERIFY(test::fileBytes(base + ".pdf").startsWith("%PDF"));
        for (const char* suffix : {".xlsx", ".png", ".pdf"}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(base + suffix).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
        }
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

    // Every bar's row at the window's opening size and at 1366 x 768: its
    // label and its note whole, none over another, each bar of a visible
    // length in both colours, however large one unit is beside the others.
    void everyBarReadable_data() {
        QTest::addColumn<int>("added"); // units added to the four of the ledger
        QTest::addColumn<bool>("huge"); // one of them at 9,999,999,999
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(1180, 720), QSize(1366, 768)}) {
            const QByteArray at =
                QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            QTest::newRow("24 units " + at) << 20 << false << size;
            QTest::newRow("24 units, one huge " + at) << 20 << true << size;
            QTest::newRow("5 units " + at) << 1 << false << size;
        }
    }
    void everyBarReadable() {
        QFETCH(int, added);
        QFETCH(bool, huge);
        QFETCH(QSize, size);
        {
            auto db = Connection::open(m_state->filePath("2026年专项指标.db"), "setup");
            for (int i = 1; i <= added; ++i) {
                const double budget = huge && i == added ? 9999999999.0 : i * 25000.0;
                // the first added unit has all of its money allocated
                const double allocated = i == 1 ? budget : budget * (i % 5) / 10;
                test::addIndicator(*db, test::indicatorRow(QStringLiteral("第%1乡镇财政所").arg(i),
                                                           budget, allocated, -1));
            }
        }
        Skin::installFontSubstitutes();
        m_state->skinEngineModule = Skin::load();
        auto w = start();
        QVERIFY(w);
        ExecutionOverviewWindow* o = openOverview(*w);
        QVERIFY(o);
        o->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(o));
        QApplication::processEvents();
        const QString stem = QStringLiteral("ExecutionOverviewWindow-%1units%2")
                                 .arg(4 + added)
                                 .arg(huge ? "-huge" : "");
        const QString problem = test::saveRender(*o, stem, test::runScale());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        StackedBarChart* chart = o->barChart();
        const auto& bars = chart->bars();
        const size_t units = size_t(4 + added);
        QCOMPARE(bars.size(), std::min(units, size_t(21)));
        if (units > 20)
            QVERIFY(bars.back().label.startsWith(QStringLiteral("其他")));
        if (added > 0)
            QVERIFY(std::any_of(bars.begin(), bars.end(), [](const StackedBarChart::Bar& b) {
                return b.label.startsWith(QStringLiteral("第1乡镇财政所  100.00%"));
            }));

        const StackedBarChart::Layout g = chart->currentLayout();
        const QFontMetrics fm(pixelFont(chart->font()));
        const QImage picture = chart->grab().toImage().scaled(chart->size());
        QVERIFY(chart->width() <= o->width());
        for (size_t i = 0; i < bars.size(); ++i) {
            const QString& label = bars[i].label;
            QVERIFY2(g.labels[i].width() >= fm.horizontalAdvance(label) &&
                         g.notes[i].width() >= fm.horizontalAdvance(bars[i].note),
                     qPrintable(label));
            QVERIFY2(chart->rect().contains(g.labels[i]) && chart->rect().contains(g.notes[i]),
                     qPrintable(label));
            if (i > 0)
                QVERIFY2(!g.labels[i].intersects(g.labels[i - 1]), qPrintable(label));
            // a unit without a budget has a rate of "—" and no bar
            if (bars[i].parts == std::vector<qreal>(bars[i].parts.size(), 0)) {
                QVERIFY2(g.bars[i].isEmpty() && label.endsWith(QStringLiteral("—")),
                         qPrintable(label));
                continue;
            }
            QVERIFY2(g.plot.contains(g.bars[i]) && g.bars[i].width() >= 2, qPrintable(label));
            QCOMPARE(chart->categoryAt(g.bars[i].center()), int(i));
            // both parts, where they have money, in their colours
            for (size_t k = 0; k < chart->series().size(); ++k) {
                const QRect part = g.parts[i][k];
                if (bars[i].parts[k] == 0)
                    continue;
                QVERIFY2(part.width() >= 2, qPrintable(label));
                QCOMPARE(QColor(picture.pixel(part.center())), chart->series()[k].colour);
            }
        }
        // the picture files are the window's drawing: every bar, the legend
        // of both colours; beside the program, for a person to look at
        const QString files =
            QDir(QCoreApplication::applicationDirPath())
                .filePath(stem +
                          QStringLiteral("-%1x%2-export").arg(size.width()).arg(size.height()));
        QVERIFY(o->exportChartPng(files + ".png"));
        QVERIFY(o->exportChartPdf(files + ".pdf"));
        const QImage exported(files + ".png");
        QVERIFY(exported.height() / 2 >= chart->neededHeight(pixelFont(chart->font())));
        for (const auto& series : chart->series()) {
            int pixels = 0;
            for (int y = 0; y < exported.height(); y += 2)
                for (int x = 0; x < exported.width(); x += 2)
                    pixels += QColor(exported.pixel(x, y)) == series.colour;
            QVERIFY2(pixels > 0, qPrintable(series.name));
        }

        // a unit's share is drawn against its own budget: 40 % is 40 % of
        // the scale whatever the largest unit is
        for (size_t i = 0; i < bars.size(); ++i)
            if (bars[i].label.startsWith(QStringLiteral("第4乡镇财政所"))) {
                const int width = g.parts[i][0].width();
                QVERIFY2(std::abs(width - (g.x(40) - g.x(0))) <= 2, qPrintable(bars[i].label));
            }
        qApp->setStyleSheet(QString());
    }

    // A unit far over its budget (or under zero) runs off the scale within
    // the plot rather than shrink the others' bars.
    void farOverBudgetStaysInThePlot() {
        StackedBarChart chart;
        chart.setSeries({{"累计已下达", Qt::blue}, {"结余", Qt::red}});
        chart.setBars({{"甲  5000.00%", {5000, -4900}, "50.00 / 1.00"},
                       {"乙  40.00%", {40, 60}, "40.00 / 100.00"}});
        chart.resize(700, 300);
        const StackedBarChart::Layout g = chart.currentLayout();
        QVERIFY(g.high <= 300 && g.low >= -300);
        for (const QRect& bar : g.bars)
            QVERIFY(g.plot.contains(bar));
        QVERIFY(std::abs(g.parts[1][0].width() - (g.x(40) - g.x(0))) <= 2);
    }

    // No indicator to show: both charts say so in words where their plot is.
    void emptySaysSo_data() {
        QTest::addColumn<bool>("emptyLedger");
        QTest::newRow("empty ledger") << true;
        QTest::newRow("filters leave nothing") << false;
    }
    void emptySaysSo() {
        QFETCH(bool, emptyLedger);
        if (emptyLedger) {
            auto db = Connection::open(m_state->filePath("2026年专项指标.db"), "setup");
            db->exec("delete from data1");
            db->exec("delete from data");
        }
        auto w = start();
        QVERIFY(w);
        if (!emptyLedger)
            unit<QComboBox>(w.get(), "组合框3")->setEditText("没有这个单位");
        ExecutionOverviewWindow* o = openOverview(*w);
        QVERIFY(o);
        QVERIFY(QTest::qWaitForWindowExposed(o));
        const QString problem =
            test::saveRender(*o, QStringLiteral("ExecutionOverviewWindow-empty"), test::runScale());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(o->barChart()->bars().empty());
        QVERIFY(o->lineChart()->isEmpty());
        const std::pair<QWidget*, std::pair<QRect, QString>> charts[] = {
            {o->barChart(),
             {o->barChart()->currentLayout().emptyText, QStringLiteral("没有符合条件的指标")}},
            {o->lineChart(),
             {o->lineChart()->currentLayout().emptyText, QStringLiteral("本年没有下达记录")}}};
        QCOMPARE(o->barChart()->emptyText(), charts[0].second.second);
        for (const auto& [chart, words] : charts) {
            const QRect& where = words.first;
            QVERIFY(!where.isEmpty());
            // the words are drawn there: dark pixels in the middle of it
            const QImage picture = chart->grab().toImage().scaled(chart->size());
            int ink = 0;
            for (int y = where.center().y() - 8; y <= where.center().y() + 8; ++y)
                for (int x = where.center().x() - 40; x <= where.center().x() + 40; ++x)
                    ink += qGray(picture.pixel(x, y)) < 160;
            QVERIFY2(ink > 0, qPrintable(words.second));
        }
        // no value axis of fractions: no tick labels at all without values
        QVERIFY(o->lineChart()->currentLayout().tickLabels.empty());
    }

    // The value axis of the month line: whole round steps with thousands
    // separators, never the same label twice.
    void monthAxis_data() {
        QTest::addColumn<double>("largest"); // yuan in one month
        QTest::addColumn<double>("shown");   // that in the chart's unit
        QTest::newRow("cents") << 0.03 << 0.03;
        QTest::newRow("a few yuan") << 3.0 << 3.0;
        QTest::newRow("thousands") << 45678.0 << 45678.0;
        QTest::newRow("万元") << 123456789.0 << 12345.6789;
    }
    void monthAxis() {
        QFETCH(double, largest);
        QFETCH(double, shown);
        {
            auto db = Connection::open(m_state->filePath("2026年专项指标.db"), "setup");
            db->exec("delete from data1");
            const qint64 id =
                test::addIndicator(*db, test::indicatorRow("县水利局", largest * 2, largest, -1));
            db->insert("data1", {{"b", "县水利局"},
                                 {"1", largest},
                                 {"2", double(id)},
                                 {"3", -1.0},
                                 {"day1", "2026-04-01 00:00:00"}});
        }
        auto w = start();
        QVERIFY(w);
        ExecutionOverviewWindow* o = openOverview(*w);
        QVERIFY(o);
        QVERIFY(QTest::qWaitForWindowExposed(o));
        const LineChart::Layout g = o->lineChart()->currentLayout();
        QStringList labels;
        const QRegularExpression grouped(QStringLiteral("^-?[0-9]{1,3}(,[0-9]{3})*$"));
        for (const auto& tick : g.tickLabels) {
            QVERIFY2(grouped.match(tick.second).hasMatch(), qPrintable(tick.second));
            labels << tick.second;
        }
        QVERIFY(labels.size() >= 2);
        QCOMPARE(labels.first(), QStringLiteral("0"));
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
        // the top tick covers the month, without a scale of mostly air
        const double top = QString(labels.last()).remove(QLatin1Char(',')).toDouble();
        QVERIFY2(top >= shown && top < 2.5 * std::max(shown, 1.0), qPrintable(labels.last()));
    }

    // The open window reads again by itself, once a burst is over: after the
    // ledger's query with other filters and after a commit.
    void followsTheLedger() {
        auto w = start();
        QVERIFY(w);
        ExecutionOverviewWindow* o = openOverview(*w);
        QVERIFY(o);
        QTableWidget* t = o->table();

        auto* box = unit<QComboBox>(w.get(), "组合框3");
        box->setEditText("县卫生局");
        for (int i = 0; i < 3; ++i)
            unit<QPushButton>(w.get(), "查询")->click();
        QVERIFY(o->followPending());
        QTRY_COMPARE(tableColumn(*t, 0), QStringList({"县卫生局", "合计"}));

        // a commit elsewhere in the program reads the ledger again
        box->setEditText(QString());
        {
            auto db = Connection::open(m_state->filePath("2026年专项指标.db"), "setup");
            test::addIndicator(*db, test::indicatorRow("县水利局", 80, 80, -1));
        }
        w->refreshLedger();
        QTRY_VERIFY(!o->followPending());
        QCOMPARE(tableColumn(*t, 0).first(), QStringLiteral("县水利局"));
        QCOMPARE(tableColumn(*t, 4).first(), QStringLiteral("100.00"));
    }
};

QTEST_MAIN(ExecutionOverviewWindowTest)
#include "test_execution_overview_window.moc"
