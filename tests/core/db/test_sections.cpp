// A clerk in a section works on the indicators of its units only, on both
// engines: what he reads, allocates, transfers, batches, imports, totals and
// prints covers his units; every write that reaches another unit is refused
// with the same words, and on a server his own psql session sees and
// changes nothing outside them.
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/LedgerScope.h"
#include "core/db/LedgerSelect.h"
#include "core/db/LedgerWrites.h"
#include "core/db/RecycleStore.h"
#include "core/db/Refusals.h"
#include "core/db/SectionStore.h"
#include "core/db/server/ServerAccount.h"
#include "support/Engines.h"
#include "support/PgSession.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <tuple>

using namespace velmora;
using test::Engine;

namespace {

// One fixed moment for the writes of all rows, so that nothing depends on the day the tests run.
const QDateTime kNow(QDate(2026, 5, 6), QTime(9, 30, 0));
const QString kInside = QStringLiteral("农业局");
const QString kAlsoInside = QStringLiteral("农机站");
const QString kOutside = QStringLiteral("卫生局");
// On the file engine the clerk is just a user name passed along with the writes; on the server the
// two names are also the logins that the connections are opened with.
const QString kClerk = QStringLiteral("sec_clerk");
const QString kAdmin = QStringLiteral("sec_admin");

// The refusal names the unit, so it matches only where the unit refused is kOutside. The tests
// compare against this text to tell a scope refusal from a failure for another reason.
QString outside() {
    return refusalText(RefusalCode::OutsideSections, kOutside);
}

// An allocation of 10.00 from the given indicator. The kind keeps its default; tests that delete
// set kind and allocationId afterwards and pass an empty number.
AllocationWrite allocation(qint64 indicator, const QString& unit, const QString& number) {
    AllocationWrite w;
    w.fields.documentNumber = number;
    w.fields.unit = unit;
    w.fields.amount = Money::fromCents(1000);
    w.fields.indicatorId = indicator;
    w.day = kNow.date();
    w.logText = QStringLiteral("x");
    w.user = kClerk;
    w.now = kNow;
    return w;
}

TransferWrite transfer(qint64 from, qint64 to, const QString& number) {
    TransferWrite w;
    w.sourceId = from;
    w.targetId = to;
    w.amount = Money::fromCents(500);
    w.number = number;
    w.reason = QStringLiteral("调剂");
    w.day = kNow.date();
    w.user = kClerk;
    w.now = kNow;
    return w;
}

// Only the first of the four amounts is filled, with 100.00.
IndicatorFields fieldsOf(const QString& unit) {
    IndicatorFields f;
    f[LedgerGrid::Unit] = unit;
    f.amounts = {Money::fromCents(10000), Money(), Money(), Money()};
    return f;
}

// Reads the second column of the result, so the statement must select the unit there. As a set,
// the result tells which units appear but not how many rows each has.
QSet<QString> unitsOf(Connection& c, const Statement& st) {
    QSet<QString> out;
    RecordSet rs = c.query(st.sql, st.params);
    while (rs.next())
        out.insert(rs.text(1));
    return out;
}

} // namespace

// Each test that needs the section calls prepare itself, because the engine comes from the row and
// is not known earlier. What prepare leaves in the members, the connection, the schema name and
// the ids, is what the cases work on.
class SectionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir and so destroyed before it: the connection is closed by the time the
    // directory is removed.
    std::unique_ptr<Connection> m_ledger; // the clerk's
    QString m_schema;
    qint64 m_in = 0, m_in2 = 0, m_out = 0, m_outAllocation = 0;

    // A ledger of three indicators (two of the section's units, one other)
    // with an allocation from the other, and the section 农业股 of the clerk.
    void prepare(Engine engine) {
        // The current scope is static and outlives a test object's rows, so a clerk's scope left
        // in place would get in the way of the setup, which writes to the outside unit.
        LedgerScope::setCurrent(LedgerScope::everything());
        m_dir = std::make_unique<QTemporaryDir>();
        auto admin = test::emptyLedger(engine, m_dir->path(), QStringLiteral("sections"));
        m_in = test::addIndicator(*admin, test::indicatorRow(kInside, 100, 0, -1));
        m_in2 = test::addIndicator(*admin, test::indicatorRow(kAlsoInside, 100, 0, -1));
        m_out = test::addIndicator(*admin, test::indicatorRow(kOutside, 100, 0, -1));
        if (engine == Engine::File) {
            AllocationWrite w = allocation(m_out, kOutside, QStringLiteral("财[2026]90号"));
            QVERIFY(LedgerWrites::writeAllocation(*admin, w).done());
            // The first row of data1 in a new file ledger has id 1; the server branch below asks
            // for the id instead.
            m_outAllocation = 1;
            SectionStore::save(*admin,
                               {QStringLiteral("农业股"), {kClerk}, {kInside, kAlsoInside}});
            // A file ledger has no logins, so the connection that did the setup serves as the
            // clerk's too, and only the current scope will limit it.
            m_ledger = std::move(admin);
            return;
        }
        test::PgCluster* cluster = test::PgCluster::shared();
        m_schema = admin->server().schema;
        {
            // Logins are made by the owner over a connection of its own, which closes with this
            // block. They belong to the whole PostgreSQL cluster and not to one schema, so they
            // are still there when a later row comes to create them again.
            auto owner =
                Connection::openServer(cluster->ledger(QString(), test::PgCluster::owner()),
                                       cluster->password(), QStringLiteral("owner"), false);
            for (const auto& [login, role] : {std::pair{kAdmin, QStringLiteral("管理员")},
                                              {kClerk, QStringLiteral("普通用户")}})
                try {
                    ServerAccount::createLogin(*owner, login, cluster->password(), role);
                } catch (const DbError&) {
                    // made by an earlier row
                }
        }
        // The setup runs under the administrator's login, because the clerk's login may neither
        // write to the outside unit nor save a section.
        auto office = Connection::openServer(cluster->ledger(m_schema, kAdmin), cluster->password(),
                                             QStringLiteral("admin"));
        AllocationWrite w = allocation(m_out, kOutside, QStringLiteral("财[2026]90号"));
        const WriteOutcome made = LedgerWrites::writeAllocation(*office, w);
        // A failure here returns from prepare only, so the callers have to ask currentTestFailed
        // before they go on.
        QVERIFY2(made.done(), qPrintable(made.message));
        RecordSet rs = office->query(QStringLiteral("select max(id) from data1"));
        QVERIFY(rs.next());
        m_outAllocation = rs.value(0).toLongLong();
        // The section is saved before the clerk connects, so his session starts with his units
        // already assigned.
        SectionStore::save(*office, {QStringLiteral("农业股"), {kClerk}, {kInside, kAlsoInside}});
        m_ledger = Connection::openServer(cluster->ledger(m_schema, kClerk), cluster->password(),
                                          QStringLiteral("clerk"));
    }

private slots:
    // Puts the scope back even when a test returned early from a failed check. The connection goes
    // now, so the next prepare can replace m_dir with nothing open in it.
    void cleanup() {
        LedgerScope::setCurrent(LedgerScope::everything());
        m_ledger.reset();
    }

    void clerkWorksOnHisUnits_data() {
        test::addEngineColumn();
        QTest::addColumn<QString>("what");
        // Eleven cases for each engine. The engine is the first column, which addEngineRow fills,
        // and the case name serves as both row name and second value.
        for (const Engine engine : test::kEngines)
            for (const char* what :
                 {"read", "allocate", "transfer", "batch", "modify", "delete", "import",
                  "allocation list", "overview", "recycle bin", "administration"})
                test::addEngineRow(engine, QString::fromLatin1(what)) << QString::fromLatin1(what);
    }
    void clerkWorksOnHisUnits() {
        QFETCH(Engine, engine);
        QFETCH(QString, what);
        VELMORA_NEED_ENGINE(engine);
        prepare(engine);
        if (QTest::currentTestFailed())
            return;
        Connection& c = *m_ledger;
        // The last argument says whether the user is an administrator. With true the same clerk
        // would not be limited, as the administration case shows.
        const LedgerScope scope = LedgerScope::of(c, kClerk, false);
        QVERIFY(scope.limited());
        QCOMPARE(scope.sectionNames(), QStringLiteral("农业股"));
        // The select builders and the writes below take no scope argument; it reaches them through
        // this current scope. Without this line the file engine would show all three units.
        LedgerScope::setCurrent(scope);
        const QSet<QString> mine{kInside, kAlsoInside};

        if (what == QLatin1String("read")) {
            QCOMPARE(unitsOf(c, LedgerSelect::filtered({}, QStringLiteral("id"), false)), mine);
            QCOMPARE(unitsOf(c, LedgerSelect::allTopLevel()), mine);
            LedgerFilters other;
            // Asking for the outside unit by name gives no rows and no error: a filter can narrow
            // the scope but not widen it.
            other.exactUnit = kOutside;
            QCOMPARE(unitsOf(c, LedgerSelect::filtered(other, QStringLiteral("id"), false)),
                     QSet<QString>());
        } else if (what == QLatin1String("allocate")) {
            // The allowed write comes first. It shows that an allocation of this form goes
            // through, so the refusal of the next one comes down to the unit.
            QVERIFY(LedgerWrites::writeAllocation(
                        c, allocation(m_in, kInside, QStringLiteral("财[2026]1号")))
                        .done());
            QCOMPARE(LedgerWrites::writeAllocation(
                         c, allocation(m_out, kOutside, QStringLiteral("财[2026]2号")))
                         .message,
                     outside());
            AllocationWrite gone = allocation(m_out, kOutside, QString());
            gone.kind = AllocationWrite::Kind::Delete;
            // This allocation exists, made by prepare, so the delete is refused for its unit and
            // not for a missing row.
            gone.allocationId = m_outAllocation;
            QCOMPARE(LedgerWrites::writeAllocation(c, gone).message, outside());
        } else if (what == QLatin1String("transfer")) {
            const WriteOutcome inside =
                LedgerWrites::writeTransfer(c, transfer(m_in, m_in2, QStringLiteral("财调1号")));
            QVERIFY2(inside.done(), qPrintable(inside.message));
            // Both ends are tried in turn, first the target outside and then the source, since one
            // foreign end is enough for a refusal.
            QCOMPARE(
                LedgerWrites::writeTransfer(c, transfer(m_in, m_out, QStringLiteral("财调2号")))
                    .message,
                outside());
            QCOMPARE(
                LedgerWrites::writeTransfer(c, transfer(m_out, m_in, QStringLiteral("财调3号")))
                    .message,
                outside());
        } else if (what == QLatin1String("batch")) {
            BatchWrite b;
            // The first row is allowed and the second is not, so the batch has to be refused as a
            // whole on account of one row.
            b.rows = {allocation(m_in2, kAlsoInside, QStringLiteral("财[2026]5号")).fields,
                      allocation(m_out, kOutside, QStringLiteral("财[2026]5号")).fields};
            b.number = QStringLiteral("财[2026]5号");
            b.day = kNow.date();
            b.user = kClerk;
            b.now = kNow;
            const WriteOutcome refused = LedgerWrites::writeBatch(c, b);
            // The message is the usual refusal with the row in front. Rows count from 1, so the
            // second element is reported as row 2.
            QVERIFY(refused.message.endsWith(outside()));
            QVERIFY(refused.message.startsWith(QStringLiteral("第 2 行")));
            // The same batch without its last row must pass under the same number, so the refused
            // attempt may not leave anything behind that uses the number up.
            b.rows.pop_back();
            const WriteOutcome done = LedgerWrites::writeBatch(c, b);
            QVERIFY2(done.done(), qPrintable(done.message));
        } else if (what == QLatin1String("modify") || what == QLatin1String("delete")) {
            IndicatorWrite w;
            w.kind = what == QLatin1String("modify") ? IndicatorWrite::Kind::Modify
                                                     : IndicatorWrite::Kind::Delete;
            w.id = m_out;
            // The unit stays what it is, so for a modify too it is the indicator's present unit
            // that causes the refusal.
            w.fields = fieldsOf(kOutside);
            w.logText = QStringLiteral("x");
            w.user = kClerk;
            w.now = kNow;
            QCOMPARE(LedgerWrites::writeIndicator(c, w).message, outside());
            // nor is one of his moved to another unit
            w.id = m_in;
            if (w.kind == IndicatorWrite::Kind::Modify)
                QCOMPARE(LedgerWrites::writeIndicator(c, w).message, outside());
            // A new indicator has no earlier unit to check, so here the unit in its fields
            // decides.
            IndicatorWrite n;
            n.fields = fieldsOf(kOutside);
            n.day = kNow.date();
            n.logText = QStringLiteral("x");
            n.user = kClerk;
            n.now = kNow;
            QCOMPARE(LedgerWrites::writeIndicator(c, n).message, outside());
        } else if (what == QLatin1String("import")) {
            try {
                // An import reports a refusal by throwing, not through a WriteOutcome. QFAIL
                // returns from the function, so the catch sees only what the import throws.
                LedgerWrites::importIndicators(c, {fieldsOf(kInside), fieldsOf(kOutside)},
                                               kNow.date(), kClerk, QStringLiteral("x"), kNow);
                QFAIL("a row of another unit was imported");
            } catch (const DbError& e) {
                QVERIFY2(e.message().contains(outside()), qPrintable(e.message()));
            }
            LedgerWrites::importIndicators(c, {fieldsOf(kInside)}, kNow.date(), kClerk,
                                           QStringLiteral("x"), kNow);
            // The units would stay the same however many rows were added for kInside; what this
            // rules out is a row of the outside unit in the clerk's view.
            QCOMPARE(unitsOf(c, LedgerSelect::allTopLevel()), mine);
        } else if (what == QLatin1String("allocation list")) {
            // one of his indicators allocated to a school: his, whatever
            // unit it went to; the other section's stays out of sight
            const QString school = QStringLiteral("第一小学");
            QVERIFY(LedgerWrites::writeAllocation(
                        c, allocation(m_in, school, QStringLiteral("财[2026]7号")))
                        .done());
            const Statement st =
                DetailsSelect::filtered(QStringLiteral("id,a,b"), {}, QStringLiteral("id"), false);
            RecordSet rs = c.query(st.sql, st.params);
            QStringList units;
            while (rs.next())
                units << rs.text(2);
            // Compared as a list, so exactly one allocation may appear. The one prepare made from
            // the outside indicator would be a second entry.
            QCOMPARE(units, QStringList{school});
        } else if (what == QLatin1String("overview")) {
            // The unit is the first column of this statement, not the second, so unitsOf cannot be
            // used.
            const Statement st = LedgerSelect::unitExecution({});
            RecordSet rs = c.query(st.sql, st.params);
            QSet<QString> units;
            while (rs.next())
                units.insert(rs.text(0));
            QCOMPARE(units, mine);
        } else if (what == QLatin1String("recycle bin")) {
            // an allocation of each side deleted by the office, then what the
            // clerk sees of the bin and may put back
            LedgerScope::setCurrent(LedgerScope::everything());
            {
                auto office = engine == Engine::File
                                  ? std::unique_ptr<Connection>()
                                  : Connection::openServer(
                                        test::PgCluster::shared()->ledger(m_schema, kAdmin),
                                        test::PgCluster::shared()->password(),
                                        QStringLiteral("office"), true, Connection::Session::Own);
                // On the file engine office is null and the clerk's own connection does the
                // office's work, which the scope set to everything allows. On the server it is a
                // second connection under the administrator's login.
                Connection& o = office ? *office : c;
                QVERIFY(LedgerWrites::writeAllocation(
                            o, allocation(m_in, kInside, QStringLiteral("财[2026]8号")))
                            .done());
                RecordSet last = o.query(QStringLiteral("select max(id) from data1"));
                QVERIFY(last.next());
                // The outside allocation is deleted first and the clerk's second. The order
                // matters: on the file engine the last entry of the list is later taken as the
                // outside one, so the list has to run from newest to oldest.
                for (const auto& [indicator, unit, id] :
                     {std::tuple{m_out, kOutside, m_outAllocation},
                      std::tuple{m_in, kInside, last.value(0).toLongLong()}}) {
                    AllocationWrite gone = allocation(indicator, unit, QString());
                    gone.kind = AllocationWrite::Kind::Delete;
                    gone.allocationId = id;
                    const WriteOutcome out = LedgerWrites::writeAllocation(o, gone);
                    QVERIFY2(out.done(), qPrintable(out.message));
                }
            }
            // Read once with the scope open and once as the clerk. On the file engine that gives 2
            // and then 1, so there it is the scope that hides the other entry.
            const std::vector<RecycleEntry> all = RecycleStore::entries(c);
            LedgerScope::setCurrent(scope);
            const std::vector<RecycleEntry> seen = RecycleStore::entries(c);
            QCOMPARE(seen.size(), size_t(1));
            // on the server the clerk's own login sees only his row as well
            QCOMPARE(all.size(), engine == Engine::File ? size_t(2) : size_t(1));
            RecycleWrite back;
            back.user = kClerk;
            back.logText = QStringLiteral("恢复");
            back.now = kNow;
            back.entryId = seen.front().id;
            const WriteOutcome restored = LedgerWrites::writeRecycle(c, back);
            QVERIFY2(restored.done(), qPrintable(restored.message));
            // the other side's entry, by its id
            qint64 other = 0;
            if (engine == Engine::File) {
                other = all.back().id;
            } else {
                // The clerk's login cannot see the other entry, so its id is fetched over the
                // cluster's admin connection.
                auto super = test::PgCluster::shared()->admin(m_schema);
                RecordSet rs = super->query(QStringLiteral("select id from recycle where id <> ?"),
                                            {back.entryId});
                QVERIFY(rs.next());
                other = rs.value(0).toLongLong();
            }
            // Leaving an entry out of the list is not enough: a restore that names its id must be
            // refused as well.
            back.entryId = other;
            QCOMPARE(LedgerWrites::writeRecycle(c, back).message, outside());
        } else if (what == QLatin1String("administration")) {
            // an administrator sees every unit; so does a user in no section
            QVERIFY(!LedgerScope::of(c, kClerk, true).limited());
            QVERIFY(!LedgerScope::of(c, QStringLiteral("nobody"), false).limited());
            if (engine == Engine::Server) {
                // only an administrator's login may call the routine
                QVERIFY_THROWS_EXCEPTION(
                    DbError,
                    SectionStore::save(c, {QStringLiteral("农业股"), {kClerk}, {kOutside}}));
            }
        }
    }

    // What the clerk's own psql session reaches on the server: the rows of his
    // units and nothing else, whatever this process holds, and no write.
    void clerksOwnSessionSeesHisUnits() {
        // The macro also provides the name cluster that the rest of the test uses.
        VELMORA_NEED_SERVER(cluster);
        prepare(Engine::Server);
        if (QTest::currentTestFailed())
            return;
        LedgerScope::setCurrent(LedgerScope::everything());
        // the program's own reads, unfiltered here, are filtered by the server
        QCOMPARE(unitsOf(*m_ledger, LedgerSelect::allTopLevel()),
                 (QSet<QString>{kInside, kAlsoInside}));
        // a row of each side in the recycle bin
        auto super = cluster->admin(m_schema);
        // The row data is JSON with the unit under a, for instance {"a": "农业局"}, and that is what
        // tells the two rows apart, since kind and original_id are the same.
        for (const QString& unit : {kInside, kOutside})
            super->exec(QStringLiteral("insert into recycle (kind, original_id, row_data, what, "
                                       "username, at) values ('indicator', 900, ?, 'x', 'x', 'x')"),
                        {QStringLiteral("{\"a\": \"%1\"}").arg(unit)});
        // A session outside the program's own classes, so neither LedgerSelect nor LedgerScope has
        // a part in what it gets.
        test::PgSession psql(*cluster, kClerk);
        QVERIFY2(psql.connected(), qPrintable(psql.error()));
        const QString s = m_schema;
        // nor the history of the indicators outside, nor what the bin keeps of them
        QVERIFY(test::rowCount(*super, QStringLiteral("changes")) > 0);
        // The check before this one shows that the history has rows at all, so the 0 is not that
        // of an empty table.
        QCOMPARE(
            psql.value(QStringLiteral("select count(*) from %1.changes where indicator_id = %2")
                           .arg(s)
                           .arg(m_out)),
            QStringLiteral("0"));
        QCOMPARE(psql.value(QStringLiteral("select count(*) from %1.recycle").arg(s)),
                 QStringLiteral("1"));
        // nor what an import of the other side brought in
        super->exec(QStringLiteral("insert into import_rows (import_id, row_no, indicator_id, "
                                   "content) values (77, 1, ?, 'x'), (77, 2, ?, 'y')"),
                    {m_in, m_out});
        QCOMPARE(psql.value(QStringLiteral("select count(*) from %1.import_rows").arg(s)),
                 QStringLiteral("1"));
        // Three indicators exist and two belong to the clerk's units. Hidden rows are left out of
        // the count without an error.
        QCOMPARE(psql.value(QStringLiteral("select count(*) from %1.data").arg(s)),
                 QStringLiteral("2"));
        QCOMPARE(
            psql.value(
                QStringLiteral("select count(*) from %1.data where a = '%2'").arg(s, kOutside)),
            QStringLiteral("0"));
        // The only allocation in this ledger comes from the outside indicator, so nothing remains
        // for the clerk.
        QCOMPARE(psql.value(QStringLiteral("select count(*) from %1.data1").arg(s)),
                 QStringLiteral("0"));
        // The column name needs double quotes in PostgreSQL because it starts with a digit.
        const auto update = psql.exec(
            QStringLiteral("update %1.data set \"7\" = 0 where id = %2").arg(s).arg(m_out));
        QVERIFY(!update.ran());
        // Unlike the plain update, the routine has to answer with the program's own refusal text,
        // so the words are compared here.
        const auto call =
            psql.exec(QStringLiteral("select %1.indicator_delete(%2, 'x')").arg(s).arg(m_out));
        QVERIFY(call.refused());
        QVERIFY2(call.message.contains(outside()), qPrintable(call.message));
        const auto save =
            psql.exec(QStringLiteral("select %1.section_save('x', '[]', '[]')").arg(s));
        QVERIFY(!save.ran());
        const auto shape = psql.exec(QStringLiteral("select %1.section_delete(NULL)").arg(s));
        QVERIFY(!shape.ran());
        // Counted over the admin connection, which sees all units: the refused delete removed no
        // indicator.
        QCOMPARE(test::rowCount(*super, QStringLiteral("data")), 3);
    }

    // The sections are the ledger's: a file ledger's copy keeps them.
    void aLedgerWithoutSectionsSeesAll() {
        // Uses neither prepare nor m_ledger, since prepare would save a section. The directory is
        // declared before the connection and so outlives it.
        QTemporaryDir dir;
        auto c = test::makeLedger(dir.path());
        test::addIndicator(*c, test::indicatorRow(kOutside, 100, 0, -1));
        // The same clerk who is limited elsewhere is not limited here, because no section names
        // him.
        const LedgerScope scope = LedgerScope::of(*c, kClerk, false);
        QVERIFY(!scope.limited());
        QCOMPARE(SectionStore::all(*c).size(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(SectionsTest)
#include "test_sections.moc"
