// The ledger's transfer and batch commands on a server ledger, driven through
// the real windows as a clerk (普通用户) uses them: 指标调剂 from the ledger's
// menu, its notice and its reversal from the list; 批量下达 of fifty units from
// a sheet under one number, refused whole while another clerk's allocation
// leaves one row short and then saved whole, its notices in one preview; the
// overview of the ledger, which follows the batch by itself; and an open batch
// that follows another clerk's announced commits.
#include "core/db/AllocationWrite.h"
#include "core/db/Connection.h"
#include "core/db/LedgerWrites.h"
#include "core/db/server/ServerAccount.h"
#include "core/reports/ReportLayout.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "core/users/ServerLogin.h"
#include "gui/allocation/BatchAllocationWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/overview/ExecutionOverviewWindow.h"
#include "gui/reports/ReportPreview.h"
#include "gui/shell/MainWindow.h"
#include "gui/startup/LoginWindow.h"
#include "gui/transfer/TransferListWindow.h"
#include "gui/transfer/TransferWindow.h"
#include "support/MainWindowFixture.h"
#include "support/PgCluster.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "support/WorkbookFiles.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::LedgerGrid;

namespace {

const QString kAdmin = QStringLiteral("管理员乙");
const QString kClerk = QStringLiteral("李会计");
const QString kPassword = QStringLiteral("乙的密码");
const QString kLedger = QStringLiteral("2026年专项指标");

} // namespace

class ServerCommandsTest : public test::MainWindowTestCase {
    Q_OBJECT

    std::vector<qint64> m_ids; // the ledger's indicators, in the order made

    std::unique_ptr<Connection> m_reader; // the server ledger as its administrator sees it

    Connection& server() {
        if (!m_reader)
            m_reader = test::PgCluster::shared()->admin(kLedger);
        return *m_reader;
    }
    // [3], [5], [6] and [7] of an indicator as the server holds them, in cents.
    QStringList stored(qint64 id) {
        RecordSet rs = server().query(
            QStringLiteral("select [3], [5], [6], [7] from data where ID = ?"), {id});
        QStringList out;
        if (rs.next())
            for (int k = 0; k < 4; ++k)
                out << QString::number(rs.amount(k).cents());
        return out;
    }
    qint64 count(const QString& table) { return test::rowCount(server(), table); }
    int rowOf(qint64 id) {
        return test::gridRowOf(*m_main->grid(), Id, QString::number(id), kHeaderRows);
    }

private slots:
    void initTestCase() {
        VELMORA_NEED_SERVER(cluster);
        QCOMPARE(prepareServer(*cluster, kAdmin, kPassword, kLedger), QString());
        ServerAccount::createLogin(*cluster->admin(), kClerk, kPassword,
                                   QStringLiteral("普通用户"));
        // eleven units: ten with 1,000.00 each, one with exactly what its
        // one row of the batch takes
        Connection& c = server();
        const auto add = [&c](const QString& unitName, const QString& project, double total) {
            return test::addIndicator(c, test::indicatorRow(unitName, total, 0, -1,
                                                            {{QStringLiteral("b"), project},
                                                             {QStringLiteral("2"), total},
                                                             {QStringLiteral("3"), 0.0},
                                                             {QStringLiteral("9"), 0.0}}));
        };
        for (int k = 1; k <= 10; ++k)
            m_ids.push_back(
                add(QStringLiteral("县第%1局").arg(k), QStringLiteral("专项%1").arg(k), 1000));
        m_ids.push_back(add(QStringLiteral("县文旅局"), QStringLiteral("文旅专项"), 500));
    }

    void init() {
        freshOffice();
        const QString ini = m_state->configPath();
        QVERIFY(IniFile::write(ini, "文号", "编号头", "财"));
        QVERIFY(useServer({kLedger}));
        QVERIFY(openMain(LoginWindow::serverEntry(kLedger), kClerk, kPassword));
    }

    void cleanup() { closeMain(); }

    // 县第1局 to 县第2局, 123.45: both sides on the server to the cent, the
    // notice of one page, then the reversal from the list puts both back.
    void transferNoticeAndReversal() {
        VELMORA_NEED_SERVER(cluster);
        const qint64 from = m_ids[0], to = m_ids[1];
        const QStringList fromBefore = stored(from), toBefore = stored(to);
        const qint64 logBefore = count(QStringLiteral("rz"));
        m_main->grid()->setCurrentCell(rowOf(from), Id);
        m_main->ledgerMenu()->findChild<QAction*>(QStringLiteral("指标调剂..."))->trigger();
        auto* w = m_main->transferWindow();
        QVERIFY(w);
        QCOMPARE(unit<QLineEdit>(w, "调出单位")->text(), QStringLiteral("县第1局"));
        unit<QLineEdit>(w, "调入查找")->setText(QStringLiteral("县第2局"));
        auto* chooser = unit<QTableView>(w, "调入指标");
        QCOMPARE(chooser->model()->rowCount(), 1);
        QTest::mouseClick(chooser->viewport(), Qt::LeftButton, {},
                          chooser->visualRect(chooser->model()->index(0, 1)).center());
        QCOMPARE(unit<QLineEdit>(w, "调入ID")->text(), QString::number(to));
        auto* amount = unit<QLineEdit>(w, "调剂金额");
        amount->setText(QStringLiteral("123.45"));
        unit<QLineEdit>(w, "调剂理由")->setText(QStringLiteral("项目调整"));
        const QString number = unit<QLineEdit>(w, "调剂文号")->text();
        QVERIFY2(number.startsWith(QStringLiteral("财[2026]")), qPrintable(number));

        // 调剂成功！ then the notice at once: one page
        int pages = -1;
        m_inModal = [&](QDialog& d) {
            if (auto* preview = qobject_cast<ReportPreview*>(&d))
                pages = preview->layout().pageCount();
        };
        m_dialogs.confirms.push_back(true);
        QTest::mouseClick(unit<QPushButton>(w, "确定调剂"), Qt::LeftButton);
        QVERIFY2(m_dialogs.messages.contains(QStringLiteral("调剂成功！")),
                 qPrintable(m_dialogs.messages.join('\n')));
        QCOMPARE(pages, 1);
        QCOMPARE(stored(from), (QStringList{"-12345", "87655", "0", "87655"}));
        QCOMPARE(stored(to), (QStringList{"12345", "112345", "0", "112345"}));
        // two log records by the clerk's own login, naming each other's side
        QCOMPARE(count(QStringLiteral("rz")), logBefore + 2);
        RecordSet log =
            server().query(QStringLiteral("select username, bz from rz order by id desc limit 2"));
        QStringList texts;
        while (log.next()) {
            QCOMPARE(log.text(0).trimmed(), kClerk);
            texts << log.text(1);
        }
        QVERIFY2(texts.join('\n').contains(QStringLiteral("县第1局")) &&
                     texts.join('\n').contains(QStringLiteral("县第2局")),
                 qPrintable(texts.join('\n')));
        QCOMPARE(m_main->grid()->cellText(rowOf(from), Balance), QStringLiteral("876.55"));

        // reversed from the list
        QTest::mouseClick(unit<QPushButton>(m_main.get(), "调剂记录"), Qt::LeftButton);
        TransferListWindow* list = m_main->transferListWindow();
        QVERIFY(list);
        QCOMPARE(list->grid()->cellText(1, TransferListWindow::Number), number);
        list->grid()->setCurrentCell(1, 0);
        m_dialogs.confirms.push_back(true);
        QTest::mouseClick(unit<QPushButton>(list, "冲回调剂"), Qt::LeftButton);
        QVERIFY2(m_dialogs.lastMessage().startsWith(QStringLiteral("冲回成功！")),
                 qPrintable(m_dialogs.lastMessage()));
        QCOMPARE(stored(from), fromBefore);
        QCOMPARE(stored(to), toBefore);
        QCOMPARE(m_main->grid()->cellText(rowOf(from), Balance), QStringLiteral("1,000.00"));

        // another clerk's transfer reaches the open list and the ledger by itself
        const int listed = list->grid()->rowCount();
        {
            auto other = test::PgCluster::shared()->admin(kLedger);
            TransferWrite t;
            t.sourceId = m_ids[2];
            t.targetId = m_ids[3];
            t.amount = Money::fromCents(1);
            t.number = QStringLiteral("财调[2026]1号");
            t.reason = QStringLiteral("另一位会计");
            t.day = m_clock.today();
            QVERIFY2(!LedgerWrites::writeTransfer(*other, t).refused(), "refused");
        }
        QTRY_COMPARE_WITH_TIMEOUT(list->grid()->rowCount(), listed + 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_main->grid()->cellText(rowOf(m_ids[3]), Balance),
                                  QStringLiteral("1,000.01"), 5000);
        {
            // and is reversed, so the ledger is as it was for the batch
            auto other = test::PgCluster::shared()->admin(kLedger);
            RecordSet rs = other->query(QStringLiteral("select max(ID) from transfers"));
            QVERIFY(rs.next());
            TransferWrite back;
            back.kind = TransferWrite::Kind::Reverse;
            back.reverses = rs.value(0).toLongLong();
            back.number = QStringLiteral("财调[2026]2号");
            back.day = m_clock.today();
            QVERIFY2(!LedgerWrites::writeTransfer(*other, back).refused(), "refused");
        }
        list->close();
    }

    // Fifty units from a sheet under one number: another clerk's allocation
    // leaves row 37 short, and nothing of the batch is saved; with row 37
    // lowered by a cent the whole batch is saved, its notices one page per
    // unit in one preview, and the open overview follows.
    void batchOfFiftyFromASheet() {
        VELMORA_NEED_SERVER(cluster);
        const QString sheet = m_dir->filePath(QStringLiteral("下达清单.xlsx"));
        std::vector<std::vector<QVariant>> rows{{"单位名称", "指标ID", "金额", "备注"}};
        for (int n = 1; n <= 50; ++n) {
            // row 37 takes all of 县文旅局's 500.00; the others 190.00 of a 局
            const bool last = n == 37;
            const qint64 id = last ? m_ids[10] : m_ids[size_t((n - 1) % 10)];
            rows.push_back({QStringLiteral("第%1小学").arg(n), QString::number(id),
                            last ? 500.0 : 190.0, QStringLiteral("首批")});
        }
        QVERIFY(test::writeXlsx(sheet, {{"Sheet1", rows}}));

        QTest::mouseClick(unit<QPushButton>(m_main.get(), "执行情况"), Qt::LeftButton);
        auto* overview = m_main->findChild<ExecutionOverviewWindow*>("ExecutionOverviewWindow");
        QVERIFY(overview);
        overview->resize(1366, 768);
        const auto allocatedOf = [overview](const QString& unitName) {
            for (int r = 0; r < overview->table()->rowCount(); ++r)
                if (overview->table()->item(r, 0)->text() == unitName)
                    return overview->table()->item(r, 2)->text();
            return QString();
        };
        QCOMPARE(overview->table()->rowCount(), 12); // eleven units and the total

        // from the toolbar this time
        QTest::mouseClick(unit<QPushButton>(m_main.get(), "批量下达"), Qt::LeftButton);
        auto* w = m_main->findChild<BatchAllocationWindow*>("BatchAllocationWindow");
        QVERIFY(w);
        auto* table = unit<QTableWidget>(w, "批量明细");
        // the ledger's current row came in, without an amount: the sheet takes its place
        QCOMPARE(table->rowCount(), 1);
        m_dialogs.files = {sheet};
        QTest::mouseClick(unit<QPushButton>(w, "从Excel读取"), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 50);
        for (int r = 0; r < 50; ++r)
            QVERIFY2(table->item(r, BatchAllocationWindow::Mark)->text().isEmpty(),
                     qPrintable(table->item(r, BatchAllocationWindow::Mark)->text()));
        const QString number = unit<QLineEdit>(w, "文号")->text();
        QVERIFY2(number.startsWith(QStringLiteral("财[2026]")), qPrintable(number));

        // meanwhile another clerk allocates a cent of 县文旅局
        server().exec(
            QStringLiteral("update data set [6] = [6] + 0.01, [7] = [7] - 0.01 where ID = ?"),
            {m_ids[10]});
        const QStringList counts = {QString::number(count("data1")), QString::number(count("rz")),
                                    QString::number(count("batches"))};
        QTest::mouseClick(unit<QPushButton>(w, "确定下达"), Qt::LeftButton);
        QVERIFY2(m_dialogs.lastMessage().contains(QStringLiteral("第 37 行")),
                 qPrintable(m_dialogs.lastMessage()));
        QCOMPARE((QStringList{QString::number(count("data1")), QString::number(count("rz")),
                              QString::number(count("batches"))}),
                 counts);
        QCOMPARE(stored(m_ids[0]), (QStringList{"0", "100000", "0", "100000"}));

        table->item(36, BatchAllocationWindow::Amount)->setText(QStringLiteral("499.99"));
        QTest::mouseClick(unit<QPushButton>(w, "确定下达"), Qt::LeftButton);
        QVERIFY2(m_dialogs.lastMessage().startsWith(QStringLiteral("批量下达成功：50 笔")),
                 qPrintable(m_dialogs.lastMessage()));
        RecordSet numbers =
            server().query(QStringLiteral("select count(*), count(distinct a), min(a) from data1 "
                                          "where day1 >= '2026-12-13'"));
        QVERIFY(numbers.next());
        QCOMPARE(numbers.value(0).toLongLong(), 50);
        QCOMPARE(numbers.value(1).toLongLong(), 1);
        QCOMPARE(numbers.text(2), number);
        // each 局 charged five rows of 190.00, 县文旅局 all it had
        QCOMPARE(stored(m_ids[0]), (QStringList{"0", "100000", "95000", "5000"}));
        QCOMPARE(stored(m_ids[10]), (QStringList{"0", "50000", "50000", "0"}));
        QCOMPARE(m_main->grid()->cellText(rowOf(m_ids[0]), Balance), QStringLiteral("50.00"));
        QTRY_COMPARE_WITH_TIMEOUT(allocatedOf(QStringLiteral("县第1局")), QStringLiteral("950.00"),
                                  5000);

        // the notices: one preview, a page for each of the fifty units
        int pages = -1;
        m_inModal = [&](QDialog& d) {
            if (auto* preview = qobject_cast<ReportPreview*>(&d))
                pages = preview->pages().pageCount();
        };
        QTest::mouseClick(unit<QPushButton>(w, "打印通知单"), Qt::LeftButton);
        QCOMPARE(pages, 50);
        QTest::mouseClick(unit<QPushButton>(w, "导出通知单"), Qt::LeftButton);
        QCOMPARE(m_opener.opened, QStringList{m_dir->filePath("PiLiangXiaDa.xlsx")});
    }

    // The open batch follows another clerk's commits on the server as they
    // are announced: his allocation of 350.00 from an indicator the batch
    // takes 300.00 of shows at once as the balance after and the mark, with
    // no save tried; after the save the column shows what the server holds,
    // and his next commit moves it again.
    void batchFollowsAnotherClerk() {
        VELMORA_NEED_SERVER(cluster);
        const qint64 audit = test::addIndicator(
            server(), test::indicatorRow(QStringLiteral("县审计局"), 600, 0, -1,
                                         {{QStringLiteral("3"), 0.0}, {QStringLiteral("9"), 0.0}}));
        const qint64 stats = test::addIndicator(
            server(), test::indicatorRow(QStringLiteral("县统计局"), 1000, 0, -1,
                                         {{QStringLiteral("3"), 0.0}, {QStringLiteral("9"), 0.0}}));
        m_main->runQuery();
        m_main->grid()->selectRows({rowOf(audit), rowOf(stats)});
        m_main->ledgerMenu()->findChild<QAction*>(QStringLiteral("批量下达..."))->trigger();
        auto* w = m_main->findChild<BatchAllocationWindow*>("BatchAllocationWindow");
        QVERIFY(w);
        auto* table = unit<QTableWidget>(w, "批量明细");
        QCOMPARE(table->rowCount(), 2);
        const auto column = [table](int c) {
            QStringList out;
            for (int r = 0; r < table->rowCount(); ++r)
                out << table->item(r, c)->text();
            return out;
        };
        // the ledger's order, the newest first
        QCOMPARE(table->item(0, BatchAllocationWindow::Unit)->text(), QStringLiteral("县统计局"));
        table->item(0, BatchAllocationWindow::Amount)->setText(QStringLiteral("100"));
        table->item(1, BatchAllocationWindow::Amount)->setText(QStringLiteral("300"));
        QCOMPARE(column(BatchAllocationWindow::BalanceAfter),
                 (QStringList{QStringLiteral("900.00"), QStringLiteral("300.00")}));

        // another clerk's allocation through the ledger's routine, which announces it
        auto other = cluster->admin(kLedger);
        const auto allocate = [&other](qint64 id, qint64 cents, const QString& number) {
            AllocationWrite a;
            a.fields.documentNumber = number;
            a.fields.unit = QStringLiteral("某单位");
            a.fields.amount = Money::fromCents(cents);
            a.fields.indicatorId = id;
            a.fields.parentMarker = -1;
            a.day = QDate(2026, 5, 6);
            a.user = QStringLiteral("别的会计");
            a.now = QDateTime(a.day, QTime(9, 0));
            return LedgerWrites::writeAllocation(*other, a).done();
        };
        QVERIFY(allocate(audit, 35'000, QStringLiteral("外[2026]1号")));
        QTRY_COMPARE_WITH_TIMEOUT(column(BatchAllocationWindow::BalanceAfter),
                                  (QStringList{QStringLiteral("900.00"), QStringLiteral("-50.00")}),
                                  5000);
        QCOMPARE(column(BatchAllocationWindow::Mark),
                 (QStringList{QString(), QStringLiteral("超出结余")}));

        table->item(1, BatchAllocationWindow::Amount)->setText(QStringLiteral("250"));
        QTest::mouseClick(unit<QPushButton>(w, "确定下达"), Qt::LeftButton);
        QVERIFY2(m_dialogs.messages.contains(QStringLiteral("批量下达成功：2 笔，合计 350.00。")),
                 qPrintable(m_dialogs.messages.join(QLatin1Char('/'))));
        QCOMPARE(stored(audit), (QStringList{"0", "60000", "60000", "0"}));
        QCOMPARE(column(BatchAllocationWindow::BalanceAfter),
                 (QStringList{QStringLiteral("900.00"), QStringLiteral("0.00")}));

        QVERIFY(allocate(stats, 10'050, QStringLiteral("外[2026]2号")));
        QTRY_COMPARE_WITH_TIMEOUT(column(BatchAllocationWindow::BalanceAfter),
                                  (QStringList{QStringLiteral("799.50"), QStringLiteral("0.00")}),
                                  5000);
        QCOMPARE(column(BatchAllocationWindow::Mark), (QStringList{QString(), QString()}));
    }
};

QTEST_MAIN(ServerCommandsTest)
#include "test_server_commands.moc"
