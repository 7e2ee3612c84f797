// The keyboard through the windows' main buttons: Enter on the button does
// what a click does, and after a refusal the focus is in the box the refusal
// is about (the one the clerk left for the button when it names none), so
// that what he types next goes there.
#include "core/db/Connection.h"
#include "core/ledger/LedgerFill.h"
#include "core/settings/IniFile.h"
#include "gui/entry/IndicatorEntryWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/MainWindow.h"
#include "gui/startup/LoginWindow.h"
#include "gui/transfer/TransferWindow.h"
#include "support/MainWindowFixture.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace velmora;
using velmora::test::unit;
using namespace velmora::LedgerGrid;

class KeyboardPathsTest : public test::MainWindowTestCase {
    Q_OBJECT

private:
    // `w` shown and active, the focus in `box`.
    static bool activeWith(QWidget* w, QWidget* box) {
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            return false;
        box->setFocus();
        return box->hasFocus();
    }
    // Enter on `button`, which takes the focus first as a Tab or a click gives it.
    static void enterOn(QPushButton* button, Qt::Key key = Qt::Key_Return) {
        button->setFocus();
        QTest::keyClick(button, key);
    }

private slots:
    void init() {
        freshOffice();
        auto db = test::makeLedger(m_dir->path(), "2026");
        test::addIndicator(*db, test::indicatorRow("县教育局", 1000, 0, -1));
        test::addIndicator(*db, test::indicatorRow("县卫生局", 5000, 0, -1));
    }
    void cleanup() { closeMain(); }

    void entry() {
        QVERIFY(openMain("2026.db"));
        QTest::mouseClick(unit<QPushButton>(m_main.get(), "进货入库"), Qt::LeftButton);
        IndicatorEntryWindow* w = m_main->entryWindow();
        QVERIFY(w);
        w->prefill();
        auto* adjustment = unit<QLineEdit>(w, "编辑框3");
        QVERIFY(activeWith(w, adjustment));
        QTest::keyClicks(adjustment, "10000000000");
        auto* save = unit<QPushButton>(w, "进货入库");
        enterOn(save, Qt::Key_Enter);
        QCOMPARE(m_dialogs.lastMessage(), QString("金额太大！"));
        // the caret back where the amount is to be typed again
        QVERIFY(adjustment->hasFocus());

        adjustment->selectAll();
        QTest::keyClicks(adjustment, "25");
        enterOn(save);
        QCOMPARE(m_dialogs.lastMessage(), QString("入库成功！"));
        QCOMPARE(test::rowCount(*m_main->connection(), "data"), 3);
    }

    void transfer() {
        QVERIFY(openMain("2026.db"));
        GridControl* g = m_main->grid();
        g->setCurrentCell(test::gridRowOf(*g, Unit, "县卫生局", kHeaderRows), Id);
        m_main->ledgerMenu()->findChild<QAction*>("指标调剂...")->trigger();
        auto* w = m_main->findChild<TransferWindow*>("TransferWindow");
        QVERIFY(w);
        QVERIFY(w->chooseTarget(1));
        auto* reason = unit<QLineEdit>(w, "调剂理由");
        QVERIFY(activeWith(w, reason));
        reason->setText("调整");
        auto* commit = unit<QPushButton>(w, "确定调剂");
        enterOn(commit);
        QCOMPARE(m_dialogs.lastMessage(), QString("请填写调剂金额！"));
        // the refusal names no box: back to the one left for the button
        QVERIFY(reason->hasFocus());

        unit<QLineEdit>(w, "调剂金额")->setText("300");
        m_dialogs.confirms.push_back(false); // no notice
        enterOn(commit);
        QVERIFY2(m_dialogs.messages.contains("调剂成功！"), qPrintable(m_dialogs.lastMessage()));
    }

    void login() {
        LoginWindow w(*m_state, m_dialogs, m_clock);
        auto* ledgers = unit<QComboBox>(&w, "组合框2");
        auto* users = unit<QComboBox>(&w, "组合框1");
        auto* password = unit<QLineEdit>(&w, "编辑框1");
        auto* ok = unit<QPushButton>(&w, "按钮1");
        QVERIFY(activeWith(&w, ok));
        enterOn(ok);
        QCOMPARE(m_dialogs.lastMessage(), QString("请选择一个数据库！"));
        QVERIFY(ledgers->hasFocus());

        ledgers->setCurrentText("2026.db");
        users->setCurrentText("admin");
        password->setText("wrong");
        enterOn(ok);
        QVERIFY2(m_dialogs.lastMessage().startsWith("密码不对！"),
                 qPrintable(m_dialogs.lastMessage()));
        QVERIFY(password->hasFocus());

        m_clock.set(m_clock.now().addSecs(60)); // past the wait a wrong password asks
        password->setText("secret");
        enterOn(ok);
        QVERIFY(m_state->loginSucceeded);
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(KeyboardPathsTest)
#include "test_keyboard_paths.moc"
