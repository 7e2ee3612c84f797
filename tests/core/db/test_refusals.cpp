// Every refusal of the catalogue made to happen on each engine that has it,
// through the program's own writes where it can send the call (the routines
// directly where it cannot), its text compared with refusalText(); the table
// covers every code, and a routine naming no entry fails to load.
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/LedgerColumns.h"
#include "core/db/LedgerScope.h"
#include "core/db/LedgerWrites.h"
#include "core/db/Refusals.h"
#include "core/db/Schema.h"
#include "core/db/SqlDialect.h"
#include "core/db/UserAccounts.h"
#include "core/db/server/ServerAccount.h"
#include "core/db/server/ServerSchema.h"
#include "core/money/Money.h"
#include "core/users/Passwords.h"
#include "core/users/UserAdmin.h"
#include "support/Engines.h"
#include "support/PgSession.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace velmora;
using test::Engine;

namespace {

// A fixed moment keeps the stamps and the order of the log the same from run to run. The older
// import's log line in the ImportUndoUnrecorded case is dated 2026-05-07 so that it falls after
// this moment.
const QDateTime kNow(QDate(2026, 5, 6), QTime(9, 30, 0));
const QDate kDay(2026, 5, 6);

// What a case saw: the refusal's text, the arguments it should be filled
// with, and what the write puts before it (a batch's row).
struct Seen {
    // The text is what the engine said; the arguments are what the case knows that text must
    // contain. sameText compares the text with before + filled(code, args), so a refusal without
    // arguments needs nothing but its text.
    Seen(QString t, QStringList a = {}, QString b = {})
        : text(std::move(t)), args(std::move(a)), before(std::move(b)) {}
    QString text;
    QStringList args;
    QString before;
};

// What a case may use. The connection belongs to sameText, so a Context is good for one call of
// its Provoke. On the file engine cluster is null and schema is empty: cases that touch them are
// marked On::Server, or, like OutsideSections, return before that point when the engine is the
// file.
struct Context {
    Connection& c;
    Engine engine;
    test::PgCluster* cluster;
    QString schema;
};

using Provoke = std::function<Seen(Context&)>;

// The engines a case runs on. Both gives it two rows of test data; File and Server are for calls
// made in one engine's own way, or for a refusal whose set-up differs between the two, as with
// AdministratorsOnly.
enum class On { Both, File, Server };

// One way to bring about one refusal. A code may have several cases, told apart by name, which
// sameText_data puts in brackets after the code's key; "" adds nothing.
struct Case {
    RefusalCode code;
    On on;
    const char* name;
    Provoke provoke;
};

// The message of the refusal `sql` raises on the server, "" when it ran.
QString refusalOf(Connection& c, const QString& sql, const QVariantList& params = {}) {
    // Nothing but a Refusal is turned into text. Any other exception goes on to sameText, where a
    // DbError fails the row with its own message, so a misspelt routine is not taken for a refusal
    // with the wrong words. A statement that runs gives "", which then differs from the
    // catalogue's text.
    try {
        c.call(sql, params);
    } catch (const Refusal& r) {
        return r.message();
    }
    return QString();
}

QString message(const WriteOutcome& r) {
    return r.message;
}

// An indicator write complete but for what the case wants refused; its first amount is 10'000
// cents, 100.00. The id has two meanings: for Modify and Delete it is the row itself, while for
// New with `sub` set it is the parent to put the new row under, so indicator(New, 99, true) asks
// for a sub-record of 99.
IndicatorWrite indicator(IndicatorWrite::Kind kind, std::optional<qint64> id, bool sub = false) {
    IndicatorWrite w;
    w.kind = kind;
    w.id = id;
    w.asSubRecord = sub;
    w.fields.amounts[0] = Money::fromCents(10'000);
    w.user = QStringLiteral("张会计");
    w.day = kDay;
    w.logText = QStringLiteral("测试");
    w.now = kNow;
    return w;
}

// An allocation write with the amount in cents: 90'000 is 900.00. `parent` follows the markers of
// the fixture's rows: -1 for a top-level indicator, 0 for one that has sub-records, otherwise the
// parent's id, so an allocation from 3 passes 2. `allocationId` is needed for Modify and Delete,
// which act on a stored row.
AllocationWrite allocation(AllocationWrite::Kind kind, qint64 indicatorId, qint64 cents,
                           qint64 parent = -1, std::optional<qint64> allocationId = {}) {
    AllocationWrite w;
    w.kind = kind;
    w.fields.documentNumber = QStringLiteral("财[2026]5号");
    w.fields.unit = QStringLiteral("县教育局");
    w.fields.amount = Money::fromCents(cents);
    w.fields.indicatorId = indicatorId;
    w.fields.parentMarker = parent;
    w.fields.operatorName = QStringLiteral("张会计");
    w.allocationId = allocationId;
    w.user = QStringLiteral("张会计");
    w.day = kDay;
    w.now = kNow;
    return w;
}

// A transfer between two indicators, in cents. The default number is the same on each call, so a
// case that stores two transfers must give the second its own number, unless the clash is what it
// is after, as in NumberTaken.
TransferWrite transfer(qint64 source, qint64 target, qint64 cents,
                       const QString& number = QStringLiteral("财调[2026]1号")) {
    TransferWrite w;
    w.sourceId = source;
    w.targetId = target;
    w.amount = Money::fromCents(cents);
    w.number = number;
    w.reason = QStringLiteral("项目调整");
    w.day = kDay;
    w.user = QStringLiteral("张会计");
    w.now = kNow;
    return w;
}

// Source, target and amount stay 0 because the transfer named by `reverses` settles them. The zero
// amount is not refused as TransferNotPositive here; that refusal is met with an ordinary transfer
// of 0.
TransferWrite reversal(qint64 id, const QString& number) {
    TransferWrite w = transfer(0, 0, 0, number);
    w.kind = TransferWrite::Kind::Reverse;
    w.reverses = id;
    return w;
}

// A transfer of 100.00 from 1 to 4 stored; its id.
qint64 storedTransfer(Connection& c, const QString& number = QStringLiteral("财调[2026]1号")) {
    // This is set-up, not the refusal under test, so a refused transfer is thrown as DbError.
    // sameText then reports why the preparation failed instead of comparing the wrong text.
    const WriteOutcome r = LedgerWrites::writeTransfer(c, transfer(1, 4, 10'000, number));
    if (r.refused())
        throw DbError(r.message);
    return r.transferId;
}

// An allocation of 10.00 from `indicatorId` stored; its id.
qint64 storedAllocation(Connection& c, qint64 indicatorId, qint64 parent) {
    const WriteOutcome r = LedgerWrites::writeAllocation(
        c, allocation(AllocationWrite::Kind::New, indicatorId, 1'000, parent));
    if (r.refused())
        throw DbError(r.message);
    // The highest id is the row just written, because the ledger was made for this one case and
    // nobody else writes to it.
    RecordSet rs = c.query(QStringLiteral("select max(ID) from data1"));
    return rs.next() ? rs.value(0).toLongLong() : 0;
}

BatchWrite batch(std::vector<AllocationFields> rows) {
    BatchWrite w;
    w.rows = std::move(rows);
    w.number = QStringLiteral("财[2026]9号");
    w.year = 2026;
    w.day = kDay;
    w.user = QStringLiteral("张会计");
    w.now = kNow;
    return w;
}

// A plain delete that goes round the checks of writeIndicator. The program's own delete would
// answer SubRecordsFirst for 2 or AllocationsFirst for an indicator with allocations, so the cases
// about a vanished parent or indicator could not be reached through it.
void removeIndicator(Connection& c, qint64 id) {
    c.exec(QStringLiteral("delete from data where ID = ?"), {id});
}

// The width refusal of an allocation's number one character too long.
Seen tooLongNumber(const QString& got) {
    // Limit and label are read from the schema, not written out here, so a changed column width
    // needs no change in the test. With a limit of 50, for instance, the arguments would hold the
    // label, "50" and "51".
    const int limit = schema::columnLimit(QStringLiteral("data1"), QStringLiteral("a"));
    QString label;
    for (const auto& [name, text] : schema::allocationTextFields())
        if (name == QLatin1String("a"))
            label = text;
    return {got, {label, QString::number(limit), QString::number(limit + 1), QStringLiteral("1")}};
}

// One character over the width of data1's column a, the smallest length that must be refused. A
// number of exactly the limit would not show where the boundary lies.
QString longNumber() {
    return QString(schema::columnLimit(QStringLiteral("data1"), QStringLiteral("a")) + 1,
                   QLatin1Char('9'));
}

// A login of the program's on the server, made once per run.
void ensureLogin(Context& x, const QString& name, const QString& role) {
    auto store = x.cluster->admin();
    // Roles belong to the whole PostgreSQL cluster, not to one ledger, so a login made by an
    // earlier case is still there and creating it again would fail. An existing login is left as
    // it is, its role included: a name must be asked for with the same role each time.
    RecordSet rs = store->query(QStringLiteral("select 1 from pg_roles where rolname = ?"), {name});
    if (!rs.next())
        ServerAccount::createLogin(*store, name, x.cluster->password(), role);
}

// One login with the ordinary role and one with the administrator's. They are kept apart because
// the logins outlast the case that made them: giving rclerk the administrator's role would leave
// rlone no longer the last one and let its demotion and deletion through.
const QString kClerk = QStringLiteral("rclerk");
const QString kLoneAdministrator = QStringLiteral("rlone");

// The primary message of a session's error ("ERROR:  why\nCONTEXT: ...").
QString primary(const test::PgSession::Outcome& out) {
    // PgSession gives the server's report as printed, not a Refusal, so the message has to be cut
    // out: the first line is kept, then the severity with its colon and spaces goes, and "ERROR:
    // why" becomes "why".
    QString text = out.message.section(QLatin1Char('\n'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral("^[A-Z]+:\\s+")));
    return text;
}

// The routines of velmora_users are called over the cluster's administrator connection, apart from
// the case's ledger connection, so a refusal seen here comes from the rule being tested and not
// from a lack of rights.
QString userStoreRefusal(Context& x, const QString& sql, const QVariantList& params) {
    auto store = x.cluster->admin();
    return refusalOf(*store, sql, params);
}

// `n` rows imported by 张会计 (ids 4, 5, ... after the three of the
// fixture); the import's id.
qint64 imported(Connection& c, int n = 3) {
    std::vector<IndicatorFields> rows(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        // The rows must differ and have money in them: row 1 is 导入单位1 with 100.00, row 2 has
        // 200.00, row 3 has 300.00. Later steps take 10.00 from row 1, by an allocation or a
        // transfer, and rely on that balance.
        rows[size_t(k)][LedgerGrid::Unit] = QStringLiteral("导入单位%1").arg(k + 1);
        rows[size_t(k)].amounts[1] = Money::fromWhole(100 * (k + 1));
    }
    return LedgerWrites::importIndicators(c, rows, kDay, QStringLiteral("张会计"),
                                          QStringLiteral("Excel导入：a.xls|Sheet1|%1条").arg(n),
                                          kNow);
}

// An undo of one import. The user can be changed because the file engine judges by this name
// whether the undo is allowed; the server case for another clerk also opens a connection under the
// clerk's login.
ImportUndoWrite undoOf(qint64 importId, const QString& user = QStringLiteral("张会计")) {
    ImportUndoWrite w;
    w.importId = importId;
    w.user = user;
    w.logText = QStringLiteral("撤销导入：测试");
    w.now = kNow;
    return w;
}

// The rows the last import appended, in the sheet's order.
QStringList importedIds(Connection& c) {
    QStringList out;
    // There is no filter on the import, so this is right as long as the ledger holds a single
    // import, which is so in the cases that call it. Index 0 of the result is the sheet's row 1.
    RecordSet rs = c.query(QStringLiteral("select indicator_id from import_rows order by row_no"));
    while (rs.next())
        out << rs.text(0);
    return out;
}

// The refusal of the last import's undo when its rows have changed: the
// head before the rows' lines.
Seen blockedUndo(Context& x, qint64 importId, QStringList args) {
    // The undo's text is the head of ImportUndoBlocked followed by a line for the changed row.
    // Filling the head with an empty string gives the part before that line, and `args` fill the
    // line of the case's own code: the row's place in the sheet and its id. This fits when exactly
    // one row stands in the way.
    return Seen{message(LedgerWrites::undoImport(x.c, undoOf(importId))), std::move(args),
                refusalText(RefusalCode::ImportUndoBlocked, QString())};
}

// The file's user store with its one administrator "管理" (and a clerk).
void fileUsers(Connection& c) {
    // Being the one administrator is what makes 管理 impossible to demote or delete; a second one
    // here would let both go through. The stored password is hashed by the function passed last.
    UserAccounts::create(c, QStringLiteral("管理"), QStringLiteral("pw"), UserAdmin::kAdministrator,
                         kNow, Passwords::hash);
}

// The recycle bin: the writes that fill it, and a restore of one entry.
qint64 allocatedFrom(Connection& c, qint64 indicator, qint64 cents, qint64 parent = -1,
                     const QString& number = QStringLiteral("财[2026]5号")) {
    // Unlike storedAllocation, this takes the document number and a log text, and the new row's id
    // comes from what the write reports as changed. The recycle cases need the number, since a
    // restore can fail on it.
    AllocationWrite w = allocation(AllocationWrite::Kind::New, indicator, cents, parent);
    w.fields.documentNumber = number;
    w.logText = QStringLiteral("测试");
    const WriteOutcome out = LedgerWrites::writeAllocation(c, w);
    if (!out.done() || out.changed.allocations.empty())
        throw DbError(QStringLiteral("the allocation was refused: ") + out.message);
    return out.changed.allocations.back();
}

// The delete names the same indicator and parent marker as the allocation was stored with, and
// puts the row into the recycle bin. It must go through writeAllocation: a plain SQL delete would
// leave the case no entry to restore.
void deletedAllocation(Connection& c, qint64 id, qint64 indicator, qint64 parent = -1) {
    AllocationWrite w = allocation(AllocationWrite::Kind::Delete, indicator, 0, parent, id);
    w.logText = QStringLiteral("删除下达指标：测试");
    if (!LedgerWrites::writeAllocation(c, w).done())
        throw DbError(QStringLiteral("the allocation's delete was refused"));
}

// Works for an indicator that nothing hangs on, such as 4 in the fixture. One with sub-records or
// allocations is refused, and the exception ends the case as a failed preparation.
void deletedIndicator(Connection& c, qint64 id) {
    IndicatorWrite w = indicator(IndicatorWrite::Kind::Delete, id);
    w.logText = QStringLiteral("删除指标：测试");
    if (!LedgerWrites::writeIndicator(c, w).done())
        throw DbError(QStringLiteral("the indicator's delete was refused"));
}

qint64 newestInBin(Connection& c) {
    // The entry made last has the highest id, so a case must ask straight after the delete it
    // cares about: one more delete through the program and this returns the other entry. An empty
    // bin has no maximum and gives 0.
    RecordSet rs = c.query(QStringLiteral("select max(ID) from recycle"));
    return rs.next() ? rs.value(0).toLongLong() : 0;
}

// Tries to restore one entry and gives back the text of the outcome. The entry's id comes from
// newestInBin, or is 99 where no such entry may exist.
QString restored(Connection& c, qint64 entry) {
    RecycleWrite w;
    w.entryId = entry;
    w.user = QStringLiteral("张会计");
    w.logText = QStringLiteral("恢复：测试");
    w.now = kNow;
    return LedgerWrites::writeRecycle(c, w).message;
}

const std::vector<Case>& cases() {
    using K = RefusalCode;
    using IK = IndicatorWrite::Kind;
    using AK = AllocationWrite::Kind;
    // Built once and returned by reference. sameText_data hands out positions in this vector and
    // sameText looks them up again, so the order must not change between the two, which a single
    // static vector ensures.
    static const std::vector<Case> all = {
        {K::AmountIncomplete, On::Server, "",
         [](Context& x) {
             return Seen{
                 refusalOf(x.c, QStringLiteral("select check_amounts('{NULL}'::numeric[], 1)"))};
         }},
        {K::AmountInvalid, On::Server, "",
         [](Context& x) {
             return Seen{
                 refusalOf(x.c, QStringLiteral("select check_amounts('{NaN}'::numeric[], 1)"))};
         }},
        {K::AmountTooLarge, On::Both, "transfer",
         [](Context& x) {
             // 1'000'000'000'000 cents are 10,000,000,000.00, far above the 800.00 left on
             // indicator 1. The text expected is still that of AmountTooLarge, so the size of an
             // amount has to be judged before the balance; otherwise TransferOverSource would
             // answer.
             return Seen{
                 message(LedgerWrites::writeTransfer(x.c, transfer(1, 4, 1'000'000'000'000)))};
         }},
        {K::AmountCents, On::Server, "",
         [](Context& x) {
             return Seen{
                 refusalOf(x.c, QStringLiteral("select check_amounts('{1.001}'::numeric[], 1)"))};
         }},
        {K::DateInvalid, On::Server, "",
         [](Context& x) {
             // The form is right and the day does not exist, so a check of the pattern alone would
             // let it pass.
             return Seen{refusalOf(x.c, QStringLiteral("select check_day('2026-02-30 00:00:00')"))};
         }},
        {K::YearInvalid, On::Server, "",
         [](Context& x) { return Seen{refusalOf(x.c, QStringLiteral("select check_year(0)"))}; }},
        {K::TextTooLong, On::File, "width check",
         [](Context&) {
             // The inner call of tooLongNumber, with an empty text, is there for its first
             // argument, the column's label, which widthProblem needs. The outer call then pairs
             // the real message with the full list of arguments.
             return tooLongNumber(schema::widthProblem(QStringLiteral("data1"), QStringLiteral("a"),
                                                       tooLongNumber(QString()).args.value(0),
                                                       longNumber()));
         }},
        {K::TextTooLong, On::Server, "transfer number",
         [](Context& x) {
             // The number goes into a transfer, yet the arguments are those of data1's column a:
             // the transfer's number has to be refused with the same label and limit as an
             // allocation's.
             return tooLongNumber(
                 message(LedgerWrites::writeTransfer(x.c, transfer(1, 4, 100, longNumber()))));
         }},
        {K::FieldNotKept, On::Server, "",
         [](Context& x) {
             return Seen{
                 refusalOf(x.c, QStringLiteral("select check_texts('{\"zz\": \"x\"}'::jsonb)")),
                 {QStringLiteral("zz")}};
         }},
        {K::IndicatorInvalid, On::Server, "",
         [](Context& x) {
             // An empty JSON array where an object of fields is expected: the kind of value is
             // refused before any field in it is looked at.
             return Seen{refusalOf(x.c, QStringLiteral("select check_texts(jsonb_build_array())"))};
         }},
        {K::LogTextEmpty, On::Server, "",
         [](Context& x) {
             return Seen{refusalOf(x.c, QStringLiteral("select log_append(NULL)"))};
         }},
        {K::AdministratorsOnly, On::File, "user administration",
         [](Context& x) {
             fileUsers(x.c);
             UserAccounts::create(x.c, kClerk, QStringLiteral("pw"), UserAdmin::kOrdinaryUser, kNow,
                                  Passwords::hash);
             // The first name is the one acting, the second the one to be deleted. The clerk is a
             // real user of the file's store, so the refusal is about the role and not about an
             // unknown name.
             return Seen{UserAdmin::deleteUser(x.c, kClerk, QStringLiteral("管理")).message};
         }},
        {K::AdministratorsOnly, On::Server, "user administration",
         [](Context& x) {
             ensureLogin(x, kClerk, QString::fromUtf16(ServerSchema::kUserRole));
             auto store = x.cluster->admin();
             // The connection is the cluster administrator's, but the acting name is the clerk's
             // and that decides. "nobody" does not exist either; the refusal for the role has to
             // come first, or the text would be that of NotAUser.
             return Seen{UserAdmin::deleteUser(*store, kClerk, QStringLiteral("nobody")).message};
         }},
        {K::LedgerMissing, On::Server, "",
         [](Context& x) {
             return Seen{
                 refusalOf(x.c, QStringLiteral("select carry_over_log('no_such_ledger', 'x')")),
                 {QStringLiteral("no_such_ledger")}};
         }},
        {K::ParentGoneSave, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeIndicator(x.c, indicator(IK::New, 99, true))),
                         {QStringLiteral("99")}};
         }},
        {K::ParentIsSubRecord, On::Both, "",
         [](Context& x) {
             // Indicator 3 is itself under 2, so it cannot take a sub-record: the tree has two
             // levels and no more.
             return Seen{message(LedgerWrites::writeIndicator(x.c, indicator(IK::New, 3, true))),
                         {QStringLiteral("3")}};
         }},
        {K::IndicatorGoneModify, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeIndicator(x.c, indicator(IK::Modify, 99))),
                         {QStringLiteral("99")}};
         }},
        {K::IndicatorGoneDelete, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeIndicator(x.c, indicator(IK::Delete, 99))),
                         {QStringLiteral("99")}};
         }},
        {K::SubRecordsFirst, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeIndicator(x.c, indicator(IK::Delete, 2)))};
         }},
        {K::AllocationsFirst, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeIndicator(x.c, indicator(IK::Delete, 1)))};
         }},
        {K::SerialInvalid, On::Server, "",
         [](Context& x) {
             return Seen{refusalOf(x.c, QStringLiteral("select take_serial('财', 2026, 'x')"))};
         }},
        {K::SerialExhausted, On::Server, "",
         [](Context& x) {
             // Any counter stands at fifteen nines and the serial offered is the next number,
             // sixteen digits long. It is a proper number, unlike the 'x' of SerialInvalid, so
             // what is refused is its size.
             x.c.exec(QStringLiteral("update doc_counter set serial = 999999999999999"));
             return Seen{refusalOf(
                 x.c, QStringLiteral("select take_serial('财', 2026, '1000000000000000')"))};
         }},
        {K::AllocationNotPositive, On::Both, "batch row",
         [](Context& x) {
             // The fields are kept because the batch puts the row's place before the refusal,
             // built from the row's position, unit and amount. Position 1 is the first row: the
             // count starts at one.
             AllocationFields f = allocation(AK::New, 1, 0).fields;
             return Seen{LedgerWrites::writeBatch(x.c, batch({f})).message,
                         {},
                         LedgerWrites::batchRowPlace(1, f.unit, f.amount)};
         }},
        {K::OverBalance, On::Both, "",
         [](Context& x) {
             // 900.00 asked of indicator 1, which has 800.00 left.
             return Seen{
                 message(LedgerWrites::writeAllocation(x.c, allocation(AK::New, 1, 90'000)))};
         }},
        {K::IndicatorGoneAllocate, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeAllocation(x.c, allocation(AK::New, 99, 100)))};
         }},
        {K::ParentGoneAllocate, On::Both, "",
         [](Context& x) {
             // Only the parent goes. Indicator 3 is still there with 500.00 left, far more than
             // the 1.00 asked, so the parent's absence is the one reason left to refuse.
             removeIndicator(x.c, 2);
             return Seen{
                 message(LedgerWrites::writeAllocation(x.c, allocation(AK::New, 3, 100, 2)))};
         }},
        {K::IndicatorGoneReallocate, On::Both, "",
         [](Context& x) {
             // The allocation has to be stored while indicator 1 exists; afterwards the indicator
             // is taken away beneath it. The later change then finds its allocation but no longer
             // the indicator it draws on, which is a different refusal from AllocationGone.
             const qint64 id = storedAllocation(x.c, 1, -1);
             removeIndicator(x.c, 1);
             return Seen{message(
                 LedgerWrites::writeAllocation(x.c, allocation(AK::Modify, 1, 100, -1, id)))};
         }},
        {K::ParentGoneReallocate, On::Both, "",
         [](Context& x) {
             const qint64 id = storedAllocation(x.c, 3, 2);
             removeIndicator(x.c, 2);
             return Seen{message(
                 LedgerWrites::writeAllocation(x.c, allocation(AK::Modify, 3, 100, 2, id)))};
         }},
        {K::AllocationGone, On::Both, "",
         [](Context& x) {
             return Seen{message(
                 LedgerWrites::writeAllocation(x.c, allocation(AK::Modify, 1, 100, -1, 99)))};
         }},
        {K::AllocationMismatch, On::Both, "",
         [](Context& x) {
             const qint64 id = storedAllocation(x.c, 1, -1);
             x.c.exec(QStringLiteral("update data1 set [2] = 0 where ID = ?"), {id});
             return Seen{message(
                 LedgerWrites::writeAllocation(x.c, allocation(AK::Modify, 0, 100, -1, id)))};
         }},
        {K::BatchEmpty, On::Both, "",
         [](Context& x) { return Seen{LedgerWrites::writeBatch(x.c, batch({})).message}; }},
        {K::BatchRowInvalid, On::Server, "",
         [](Context& x) {
             // The array holds the number 1 where a row should be an object. The argument "1"
             // expected in the text is the row's position, which here happens to equal the value.
             return Seen{
                 refusalOf(x.c, QStringLiteral(
                                    "select * from allocation_batch(jsonb_build_array(1), 'n', "
                                    "false, '', '', 2026, '2026-05-06 00:00:00')")),
                 {QStringLiteral("1")}};
         }},
        {K::BatchRowRefused, On::Server, "",
         [](Context& x) {
             const QString b(schema::columnLimit(QStringLiteral("data1"), QStringLiteral("b")) + 1,
                             QLatin1Char('x'));
             QString label;
             for (const auto& [name, text] : schema::allocationTextFields())
                 if (name == QLatin1String("b"))
                     label = text;
             // A refusal inside another: the row's own reason, the width of column b, is worked
             // out with widthProblem and becomes the second argument of BatchRowRefused, after the
             // row's position. The server's reason must therefore match the client's word for
             // word.
             const QString why =
                 schema::widthProblem(QStringLiteral("data1"), QStringLiteral("b"), label, b);
             return Seen{
                 refusalOf(x.c,
                           QStringLiteral("select * from "
                                          "allocation_batch(jsonb_build_array(jsonb_build_object('"
                                          "indicator', 1, 'amount', 1, 'b', ?::text)), 'n', false, "
                                          "'', '', 2026, '2026-05-06 00:00:00')"),
                           {b}),
                 {QStringLiteral("1"), why}};
         }},
        {K::BatchNumberingInvalid, On::Server, "",
         [](Context& x) {
             // The rows are sound, so the NULL in place of true or false is what gets refused. The
             // next case passes true together with 'x' and meets the other refusal about
             // numbering.
             return Seen{refusalOf(
                 x.c, QStringLiteral(
                          "select * from "
                          "allocation_batch(jsonb_build_array(jsonb_build_object('indicator', 1, "
                          "'amount', 1)), 'n', NULL, '', '', 2026, '2026-05-06 00:00:00')"))};
         }},
        {K::BatchNumbersCounted, On::Server, "",
         [](Context& x) {
             return Seen{refusalOf(
                 x.c, QStringLiteral(
                          "select * from "
                          "allocation_batch(jsonb_build_array(jsonb_build_object('indicator', 1, "
                          "'amount', 1)), 'n', true, '', 'x', 2026, '2026-05-06 00:00:00')"))};
         }},
        {K::BatchRowHasSubRecords, On::Both, "",
         [](Context& x) {
             // a row after one that may go: the batch is refused whole
             const AllocationFields ok = allocation(AK::New, 1, 100).fields;
             // Indicator 2 has sub-record 3 and is marked 0 as a parent, so money may not be
             // allocated from it directly. The expected place is row 2, the position in the batch
             // as given.
             const AllocationFields f = allocation(AK::New, 2, 100, 0).fields;
             return Seen{LedgerWrites::writeBatch(x.c, batch({ok, f})).message,
                         {},
                         LedgerWrites::batchRowPlace(2, f.unit, f.amount)};
         }},
        {K::TransferNotPositive, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(1, 4, 0)))};
         }},
        {K::TransferPickBoth, On::Server, "",
         [](Context& x) {
             // The source is NULL and the target is a real id: one side left open is enough for
             // the refusal.
             return Seen{refusalOf(x.c, QStringLiteral("select * from transfer_new(NULL, 2, 1, "
                                                       "'n', '', '', '', '2026-05-06 00:00:00')"))};
         }},
        {K::TransferSameIndicator, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(1, 1, 100)))};
         }},
        {K::TransferSourceHasSubRecords, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(2, 1, 100)))};
         }},
        {K::TransferTargetHasSubRecords, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(1, 2, 100)))};
         }},
        {K::NumberFirst, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(1, 4, 100, QString())))};
         }},
        {K::SourceGone, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(99, 1, 100))),
                         {QStringLiteral("99")}};
         }},
        {K::TargetGone, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(1, 99, 100))),
                         {QStringLiteral("99")}};
         }},
        {K::TransferOverSource, On::Both, "",
         [](Context& x) {
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(1, 4, 90'000)))};
         }},
        {K::ReversalOverTarget, On::Both, "",
         [](Context& x) {
             const qint64 id = storedTransfer(x.c);
             // The stored transfer moved 100.00 from 1 to 4. Emptying column 7 of the target, as
             // if the money had been used since, leaves nothing to take back, and the reversal is
             // refused.
             x.c.exec(QStringLiteral("update data set [7] = 0 where ID = 4"));
             return Seen{message(
                 LedgerWrites::writeTransfer(x.c, reversal(id, QStringLiteral("财调[2026]2号"))))};
         }},
        {K::SourceParentGone, On::Both, "",
         [](Context& x) {
             // The source 3 itself remains; its parent 2 is gone. The argument expected is
             // therefore "2", the id of the parent, and not that of the indicator named in the
             // transfer.
             removeIndicator(x.c, 2);
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(3, 1, 100))),
                         {QStringLiteral("2")}};
         }},
        {K::TransferOverSourceParent, On::Both, "",
         [](Context& x) {
             // The transfer takes 100.00 from 3, whose own 500.00 would allow it, but its parent
             // is cut to 10.00. A sub-record's transfer out has to fit the parent too, and this
             // makes the parent the one limit exceeded.
             x.c.exec(QStringLiteral("update data set [7] = 10 where ID = 2"));
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(3, 1, 10'000)))};
         }},
        {K::TargetParentGone, On::Both, "",
         [](Context& x) {
             removeIndicator(x.c, 2);
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(1, 3, 100))),
                         {QStringLiteral("2")}};
         }},
        {K::NumberTaken, On::Both, "",
         [](Context& x) {
             // The second transfer has another amount, 1.00 instead of 100.00, and the same
             // number. The number alone makes the clash.
             storedTransfer(x.c);
             return Seen{message(LedgerWrites::writeTransfer(x.c, transfer(1, 4, 100))),
                         {QStringLiteral("财调[2026]1号")}};
         }},
        {K::TransferGone, On::Both, "",
         [](Context& x) {
             return Seen{message(
                 LedgerWrites::writeTransfer(x.c, reversal(99, QStringLiteral("财调[2026]2号"))))};
         }},
        {K::ReversalOfReversal, On::Both, "",
         [](Context& x) {
             const qint64 id = storedTransfer(x.c);
             // The reversal is stored as a transfer with an id of its own, and that id is what the
             // next write tries to reverse. Each write carries a fresh number, so NumberTaken
             // cannot answer first.
             const WriteOutcome back =
                 LedgerWrites::writeTransfer(x.c, reversal(id, QStringLiteral("财调[2026]2号")));
             return Seen{message(LedgerWrites::writeTransfer(
                 x.c, reversal(back.transferId, QStringLiteral("财调[2026]3号"))))};
         }},
        {K::AlreadyReversed, On::Both, "",
         [](Context& x) {
             const qint64 id = storedTransfer(x.c);
             LedgerWrites::writeTransfer(x.c, reversal(id, QStringLiteral("财调[2026]2号")));
             return Seen{message(
                 LedgerWrites::writeTransfer(x.c, reversal(id, QStringLiteral("财调[2026]3号"))))};
         }},
        {K::IsolationLevel, On::Server, "",
         [](Context& x) {
             // A session of its own is used so that `begin` and the check run in one transaction
             // at a chosen isolation level, without touching the connection of the case. The error
             // leaves that transaction failed, and the rollback ends it.
             test::PgSession session(*x.cluster, test::PgCluster::superuser());
             const auto out = session.exec(QStringLiteral(
                 "begin isolation level repeatable read; select velmora_users.check_isolation()"));
             session.exec(QStringLiteral("rollback"));
             return Seen{primary(out)};
         }},
        {K::RowsBusy, On::Server, "a row held elsewhere",
         [](Context& x) {
             test::PgSession holder(*x.cluster, test::PgCluster::superuser());
             // The holder locks row 1 in an open transaction while the case's connection tries to
             // change it. This second session names the ledger's schema in full, quoted by
             // SqlDialect::identifier. The text is kept before the rollback, since releasing the
             // lock first would let the change through.
             holder.exec(QStringLiteral("begin; select 1 from %1.data where id = 1 for update")
                             .arg(SqlDialect::identifier(x.schema)));
             const QString got =
                 message(LedgerWrites::writeIndicator(x.c, indicator(IK::Modify, 1)));
             holder.exec(QStringLiteral("rollback"));
             return Seen{got};
         }},
        {K::UserNameUnusable, On::Server, "",
         [](Context& x) {
             // PostgreSQL reserves role names that begin with pg_. The 'x' beside it is no
             // password verifier, so the name has to be judged before the verifier, or
             // VerifierRequired would answer.
             return Seen{userStoreRefusal(
                             x, QStringLiteral("select velmora_users.user_create(?, 'x', ?)"),
                             {QStringLiteral("pg_x"), QString::fromUtf16(ServerSchema::kUserRole)}),
                         {QStringLiteral("pg_x")}};
         }},
        {K::RoleUnknown, On::Server, "",
         [](Context& x) {
             return Seen{
                 userStoreRefusal(
                     x, QStringLiteral("select velmora_users.user_create('someone', 'x', '会计')"),
                     {}),
                 {QStringLiteral("会计")}};
         }},
        {K::VerifierRequired, On::Server, "",
         [](Context& x) {
             // Name and role are in order here and the second argument is a plain word instead of
             // a SCRAM verifier, so the routine must not take a password as typed.
             return Seen{userStoreRefusal(
                 x, QStringLiteral("select velmora_users.user_create('someone', 'password', ?)"),
                 {QString::fromUtf16(ServerSchema::kUserRole)})};
         }},
        {K::UserExists, On::File, "user administration",
         [](Context& x) {
             fileUsers(x.c);
             return Seen{UserAdmin::addUser(x.c, QStringLiteral("管理"), QStringLiteral("管理"),
                                            QStringLiteral("a"), QStringLiteral("a"), false, kNow)
                             .message};
         }},
        {K::UserExists, On::Server, "",
         [](Context& x) {
             ensureLogin(x, kClerk, QString::fromUtf16(ServerSchema::kUserRole));
             // The verifier has the SCRAM-SHA-256 form so that the call gets past the check of
             // VerifierRequired and reaches the one for a name already in use.
             return Seen{userStoreRefusal(
                 x,
                 QStringLiteral(
                     "select velmora_users.user_create(?, 'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA', ?)"),
                 {kClerk, QString::fromUtf16(ServerSchema::kUserRole)})};
         }},
        {K::NotAUser, On::Server, "",
         [](Context& x) {
             return Seen{userStoreRefusal(
                             x, QStringLiteral("select velmora_users.user_drop('nobody')"), {}),
                         {QStringLiteral("nobody")}};
         }},
        {K::LastAdministratorDemote, On::File, "user administration",
         [](Context& x) {
             fileUsers(x.c);
             return Seen{
                 UserAdmin::changeRole(x.c, QStringLiteral("管理"), QStringLiteral("管理"), false)
                     .message,
                 {QStringLiteral("管理")}};
         }},
        {K::LastAdministratorDemote, On::Server, "",
         [](Context& x) {
             // No other login in these cases is given the administrator's role. As the demotion
             // and the deletion are both refused, rlone stays an administrator and the two cases
             // can run in either order.
             ensureLogin(x, kLoneAdministrator, QString::fromUtf16(ServerSchema::kAdminRole));
             return Seen{userStoreRefusal(
                             x, QStringLiteral("select velmora_users.user_set_role(?, ?)"),
                             {kLoneAdministrator, QString::fromUtf16(ServerSchema::kUserRole)}),
                         {kLoneAdministrator}};
         }},
        {K::LastAdministratorDelete, On::File, "user administration",
         [](Context& x) {
             fileUsers(x.c);
             return Seen{
                 UserAdmin::deleteUser(x.c, QStringLiteral("管理"), QStringLiteral("管理")).message,
                 {QStringLiteral("管理")}};
         }},
        {K::LastAdministratorDelete, On::Server, "",
         [](Context& x) {
             ensureLogin(x, kLoneAdministrator, QString::fromUtf16(ServerSchema::kAdminRole));
             return Seen{userStoreRefusal(x, QStringLiteral("select velmora_users.user_drop(?)"),
                                          {kLoneAdministrator}),
                         {kLoneAdministrator}};
         }},
        {K::LedgerNameUnusable, On::Server, "",
         [](Context& x) {
             return Seen{
                 userStoreRefusal(
                     x, QStringLiteral("select velmora_users.ledger_create('Bad Name')"), {}),
                 {QStringLiteral("Bad Name")}};
         }},
        {K::LedgerExists, On::Server, "",
         [](Context& x) {
             return Seen{userStoreRefusal(x,
                                          QStringLiteral("select velmora_users.ledger_create(?)"),
                                          {x.schema}),
                         {x.schema}};
         }},
        {K::LedgerNotBeingMade, On::Server, "",
         [](Context& x) {
             // The case's ledger is finished and in use, so it can be neither sealed again nor, in
             // the next case, discarded as half made. The refusal there is what keeps a working
             // ledger from being dropped.
             return Seen{userStoreRefusal(x, QStringLiteral("select velmora_users.ledger_seal(?)"),
                                          {x.schema}),
                         {x.schema}};
         }},
        {K::LedgerNotBeingMadeDelete, On::Server, "",
         [](Context& x) {
             return Seen{userStoreRefusal(x,
                                          QStringLiteral("select velmora_users.ledger_discard(?)"),
                                          {x.schema}),
                         {x.schema}};
         }},
        {K::ImportUndoNone, On::Both, "",
         [](Context& x) { return Seen{message(LedgerWrites::undoImport(x.c, undoOf(1)))}; }},
        {K::ImportUndoUnrecorded, On::Both, "an older version's import last",
         [](Context& x) {
             imported(x.c);
             // The log line looks like an import and is later than the recorded one, but has no
             // entry in `imports`. Undoing the recorded import would then skip over a newer one,
             // so it is refused, naming the date and text of the line.
             x.c.exec(QStringLiteral("insert into rz (username, bz, day1) values ('old ', ?, ?)"),
                      {QStringLiteral("Excel导入：old.xls|Sheet1|2条"),
                       QStringLiteral("2026-05-07 08:00:00")});
             return Seen{message(LedgerWrites::undoImport(x.c, undoOf(1))),
                         {QStringLiteral("2026-05-07 08:00:00"),
                          QStringLiteral("Excel导入：old.xls|Sheet1|2条")}};
         }},
        {K::ImportUndoNotLast, On::Both, "",
         [](Context& x) {
             imported(x.c);
             return Seen{message(LedgerWrites::undoImport(x.c, undoOf(99))),
                         {QStringLiteral("99")}};
         }},
        {K::ImportUndoAlready, On::Both, "",
         [](Context& x) {
             const qint64 id = imported(x.c);
             if (!LedgerWrites::undoImport(x.c, undoOf(id)).done())
                 throw DbError(QStringLiteral("the first undo was refused"));
             const QString again = message(LedgerWrites::undoImport(x.c, undoOf(id)));
             // Who undid the import and when are read from the table, as the text must quote what
             // was stored. The ledger holds one import, so the first row is the right one.
             RecordSet rs = x.c.query(QStringLiteral("select undone_at, undone_by from imports"));
             rs.next();
             return Seen{again, {rs.text(0), rs.text(1)}};
         }},
        {K::ImportUndoNotAllowed, On::File, "another clerk",
         [](Context& x) {
             const qint64 id = imported(x.c);
             return Seen{
                 message(LedgerWrites::undoImport(x.c, undoOf(id, QStringLiteral("李会计")))),
                 {QStringLiteral("张会计")}};
         }},
        {K::ImportUndoNotAllowed, On::Server, "another clerk",
         [](Context& x) {
             const qint64 id = imported(x.c);
             ensureLogin(x, kClerk, QString::fromUtf16(ServerSchema::kUserRole));
             // On the server the undo comes from the clerk's own connection, which can be opened
             // only once ensureLogin has made the login. The importer's name is read from
             // `imports`, since the server need not have stored the name that the file case
             // expects.
             auto clerk = Connection::openServer(x.cluster->ledger(x.schema, kClerk),
                                                 x.cluster->password(), QStringLiteral("clerk"));
             RecordSet rs = x.c.query(QStringLiteral("select username from imports"));
             rs.next();
             return Seen{message(LedgerWrites::undoImport(*clerk, undoOf(id, kClerk))),
                         {rs.text(0)}};
         }},
        {K::ImportUndoBlocked, On::Both, "",
         [](Context& x) {
             const qint64 id = imported(x.c);
             const QString row = importedIds(x.c).value(1);
             // The second row of the sheet is changed, so the refusal must say 2 and that row's
             // id. Here the whole line for the row is the argument of ImportUndoBlocked; the
             // ImportRow cases check the same text from the line's side.
             x.c.exec(QStringLiteral("update data set b = '改过' where ID = ?"), {row});
             return Seen{message(LedgerWrites::undoImport(x.c, undoOf(id))),
                         {refusalText(RefusalCode::ImportRowModified, 2, row)}};
         }},
        {K::ImportRowGone, On::Both, "",
         [](Context& x) {
             const qint64 id = imported(x.c);
             const QString row = importedIds(x.c).value(2);
             removeIndicator(x.c, row.toLongLong());
             return blockedUndo(x, id, {QStringLiteral("3"), row});
         }},
        {K::ImportRowAllocated, On::Both, "",
         [](Context& x) {
             const qint64 id = imported(x.c);
             const QString row = importedIds(x.c).value(0);
             storedAllocation(x.c, row.toLongLong(), -1);
             return blockedUndo(x, id, {QStringLiteral("1"), row});
         }},
        {K::ImportRowTransferred, On::Both, "",
         [](Context& x) {
             const qint64 id = imported(x.c);
             const QString row = importedIds(x.c).value(0);
             // 10.00 of the row's 100.00 goes to indicator 1. The transfer also changes the row's
             // balance, yet the line expected is the one about the transfer, not
             // ImportRowModified.
             const WriteOutcome moved =
                 LedgerWrites::writeTransfer(x.c, transfer(row.toLongLong(), 1, 1'000));
             if (!moved.done())
                 throw DbError(moved.message);
             return blockedUndo(x, id, {QStringLiteral("1"), row});
         }},
        {K::ImportRowSubRecords, On::Both, "",
         [](Context& x) {
             const qint64 id = imported(x.c);
             const QString row = importedIds(x.c).value(0);
             const WriteOutcome sub = LedgerWrites::writeIndicator(
                 x.c, indicator(IndicatorWrite::Kind::New, row.toLongLong(), true));
             if (!sub.done())
                 throw DbError(sub.message);
             return blockedUndo(x, id, {QStringLiteral("1"), row});
         }},
        {K::ImportRowModified, On::Both, "",
         [](Context& x) {
             const qint64 id = imported(x.c);
             const QString row = importedIds(x.c).value(0);
             const WriteOutcome changed = LedgerWrites::writeIndicator(
                 x.c, indicator(IndicatorWrite::Kind::Modify, row.toLongLong()));
             if (!changed.done())
                 throw DbError(changed.message);
             return blockedUndo(x, id, {QStringLiteral("1"), row});
         }},
        {K::OutsideSections, On::Both, "",
         [](Context& x) {
             const QString other = QStringLiteral("卫生局");
             // The new indicator's unit is 卫生局, while the clerk's one section covers 农业局 alone, so
             // the clerk may not delete it. The refusal names the unit.
             const qint64 id = test::addIndicator(x.c, test::indicatorRow(other, 100, 0, -1));
             x.c.exec(QStringLiteral("insert into sections (name) values ('农业股')"));
             x.c.exec(QStringLiteral("insert into section_users (section, user_name) values "
                                     "('农业股', ?)"),
                      {kClerk});
             x.c.exec(QStringLiteral("insert into section_units (section, unit) values "
                                     "('农业股', '农业局')"));
             const IndicatorWrite w = indicator(IndicatorWrite::Kind::Delete, id);
             if (x.engine == Engine::File) {
                 // On the file engine the scope in force is a setting shared by the whole program.
                 // It is narrowed for this one write and set back to everything afterwards, or the
                 // cases that follow would be refused as well.
                 LedgerScope::setCurrent(LedgerScope::of(x.c, kClerk, false));
                 const QString seen = message(LedgerWrites::writeIndicator(x.c, w));
                 LedgerScope::setCurrent(LedgerScope::everything());
                 return Seen{seen, {other}};
             }
             ensureLogin(x, kClerk, QString::fromUtf16(ServerSchema::kUserRole));
             auto clerk = Connection::openServer(x.cluster->ledger(x.schema, kClerk),
                                                 x.cluster->password(), QStringLiteral("clerk"));
             // On the server no scope is set here: the same write is sent over the clerk's
             // connection, and the login it runs under decides what is in reach.
             return Seen{message(LedgerWrites::writeIndicator(*clerk, w)), {other}};
         }},
        {K::SectionNameEmpty, On::Server, "",
         [](Context& x) {
             return Seen{refusalOf(x.c, QStringLiteral("select section_save(' ', '[]', '[]')"))};
         }},
        {K::ImportRowsMore, On::Both, "twelve rows changed",
         [](Context& x) {
             const qint64 id = imported(x.c, kImportUndoRowsShown + 2);
             const QStringList rows = importedIds(x.c);
             // The update from the first imported id upwards changes each imported row and leaves
             // the fixture's, which have lower ids. The undo lists the first kImportUndoRowsShown
             // rows and gives the remaining two as a count, so `before` is the head with those
             // lines and a line break, and "2" fills the last line.
             x.c.exec(QStringLiteral("update data set b = '改过' where ID >= ?"), {rows.value(0)});
             QStringList lines;
             for (int k = 0; k < kImportUndoRowsShown; ++k)
                 lines << refusalText(RefusalCode::ImportRowModified, k + 1, rows.value(k));
             return Seen{
                 message(LedgerWrites::undoImport(x.c, undoOf(id))),
                 {QStringLiteral("2")},
                 refusalText(RefusalCode::ImportUndoBlocked, lines.join(QLatin1Char('\n'))) +
                     QLatin1Char('\n')};
         }},
        {K::RecycleEntryGone, On::Both, "",
         [](Context& x) {
             return Seen{restored(x.c, 99), {QStringLiteral("99")}};
         }},
        {K::RecycleIdTaken, On::Both, "",
         [](Context& x) {
             deletedIndicator(x.c, 4);
             // The id of the deleted indicator is given to another row, so a restore under the old
             // id would collide with it. The argument is that id.
             x.c.exec(QStringLiteral("insert into data (ID, a) values (4, '另一条')"));
             return Seen{restored(x.c, newestInBin(x.c)), {QStringLiteral("4")}};
         }},
        {K::RecycleParentGone, On::Both, "",
         [](Context& x) {
             IndicatorWrite sub = indicator(IndicatorWrite::Kind::New, 4, true);
             const WriteOutcome out = LedgerWrites::writeIndicator(x.c, sub);
             deletedIndicator(x.c, out.changed.indicators.back());
             // The entry is noted before indicator 4 is deleted, because that delete adds a newer
             // entry. The sub-record has to go first: while it is there, 4 cannot be deleted.
             const qint64 entry = newestInBin(x.c);
             deletedIndicator(x.c, 4);
             return Seen{restored(x.c, entry), {QStringLiteral("4")}};
         }},
        {K::RecycleIndicatorGone, On::Both, "",
         [](Context& x) {
             deletedAllocation(x.c, allocatedFrom(x.c, 4, 10'000), 4);
             const qint64 entry = newestInBin(x.c);
             deletedIndicator(x.c, 4);
             return Seen{restored(x.c, entry), {QStringLiteral("4")}};
         }},
        {K::RecycleAllocationParentGone, On::Both, "",
         [](Context& x) {
             deletedAllocation(x.c, allocatedFrom(x.c, 3, 10'000, 2), 3, 2);
             // Indicator 2 still has sub-record 3, so the program would not delete it; a plain
             // delete takes it away. That puts nothing in the bin, and the newest entry is still
             // the allocation's.
             x.c.exec(QStringLiteral("delete from data where ID = 2"));
             return Seen{restored(x.c, newestInBin(x.c)), {QStringLiteral("2")}};
         }},
        {K::RecycleOverBalance, On::Both, "",
         [](Context& x) {
             deletedAllocation(x.c, allocatedFrom(x.c, 4, 10'000), 4);
             const qint64 entry = newestInBin(x.c);
             // The deleted allocation had used all 100.00 of indicator 4. A new one of 50.00
             // leaves 50.00, so a restore needs 100.00 and finds half. Its different number keeps
             // RecycleNumberTaken out of the way.
             allocatedFrom(x.c, 4, 5'000, -1, QStringLiteral("财[2026]6号"));
             return Seen{restored(x.c, entry), {QStringLiteral("100.00"), QStringLiteral("50.00")}};
         }},
        {K::RecycleNumberTaken, On::Both, "",
         [](Context& x) {
             deletedAllocation(x.c, allocatedFrom(x.c, 4, 1'000), 4);
             const qint64 entry = newestInBin(x.c);
             // The same number is used again while the first allocation lies in the bin. With
             // 10.00 each, indicator 4 still has 90.00 left, so the restore fails on the number
             // and not on the balance.
             allocatedFrom(x.c, 4, 1'000);
             return Seen{restored(x.c, entry), {QStringLiteral("财[2026]5号")}};
         }},
    };
    return all;
}

// Picks the overload of refusalText by the number of arguments. Four is the most a case may give,
// as tooLongNumber does; a longer list would lose the rest, so a refusal with five places needs a
// branch of its own.
QString filled(RefusalCode code, const QStringList& a) {
    switch (a.size()) {
    case 0:
        return refusalText(code);
    case 1:
        return refusalText(code, a[0]);
    case 2:
        return refusalText(code, a[0], a[1]);
    case 3:
        return refusalText(code, a[0], a[1], a[2]);
    default:
        return refusalText(code, a[0], a[1], a[2], a[3]);
    }
}

} // namespace

class RefusalsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the ledgers made so far. Each row of sameText gets its own folder and ledger name,
    // refusals1, refusals2 and so on, since the cases delete rows and change balances that another
    // case relies on.
    int m_ledgers = 0;

private slots:
    // Each case's refusal, on each engine it names, in the catalogue's words.
    void sameText_data() {
        test::addEngineColumn();
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(cases().size()); ++i) {
            const Case& k = cases()[size_t(i)];
            for (const Engine engine : test::kEngines) {
                // A case for Both passes this test on each engine and gets a row for each; the
                // others get a row for the engine they name.
                if ((k.on == On::File && engine != Engine::File) ||
                    (k.on == On::Server && engine != Engine::Server))
                    continue;
                QString name = refusalKey(k.code);
                if (*k.name)
                    name += QStringLiteral(" (") + QString::fromUtf8(k.name) + QLatin1Char(')');
                test::addEngineRow(engine, name) << i;
            }
        }
    }
    void sameText() {
        QFETCH(Engine, engine);
        QFETCH(int, index);
        VELMORA_NEED_ENGINE(engine);
        test::PgCluster* cluster = engine == Engine::Server ? test::PgCluster::shared() : nullptr;
        const QString name = QStringLiteral("refusals%1").arg(++m_ledgers);
        const QString dir = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        auto c = test::emptyLedger(engine, dir, name);
        // 1 top-level, 800.00 left; 2 a parent (5,000.00) of 3 (500.00 left)
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("县教育局"), 1000, 200, -1,
                                                  {{"3", 0.0}, {"9", 0.0}}));
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("县卫生局"), 5000, 0, 0,
                                                  {{"3", 0.0}, {"9", 1.0}}));
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("卫生院甲"), 800, 300, 2,
                                                  {{"3", 0.0}, {"9", 0.0}}));
        // 4 top-level, 100.00
        test::addIndicator(*c, test::indicatorRow(QStringLiteral("县财政局"), 100, 0, -1,
                                                  {{"3", 0.0}, {"9", 0.0}}));
        QString schema;
        if (c->isServer()) {
            // The name is asked of the server, as the cases need the ledger's real schema:
            // RowsBusy to lock a row from another session, and the ledger cases to name a ledger
            // that exists.
            RecordSet rs = c->query(QStringLiteral("select current_schema()"));
            QVERIFY(rs.next());
            schema = rs.text(0);
        }
        const Case& k = cases()[size_t(index)];
        Context x{*c, engine, cluster, schema};
        std::optional<Seen> seen;
        try {
            // A DbError that gets this far comes from a preparation that failed or a call that
            // broke, not from the refusal sought. It fails the row with its message and nothing is
            // compared.
            seen = k.provoke(x);
        } catch (const DbError& e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(seen->text, seen->before + filled(k.code, seen->args));
    }

    // Every code of the catalogue has its case.
    void everyCodeHasACase() {
        // A code counts as covered with a case on either engine. One added to the catalogue
        // without a case fails here under its key.
        QSet<RefusalCode> covered;
        for (const Case& k : cases())
            covered.insert(k.code);
        for (const RefusalCode code : allRefusalCodes())
            QVERIFY2(covered.contains(code), qPrintable(refusalKey(code)));
    }

    // The keys are distinct, and each names its own code.
    void keysNameTheirCodes() {
        // Going from code to key and back also shows that no key is used twice: of two codes
        // sharing one, at least one would come back as the other.
        for (const RefusalCode code : allRefusalCodes())
            QCOMPARE(refusalByKey(refusalKey(code)), std::optional<RefusalCode>(code));
    }

    // A routine file naming no entry of the catalogue is not loaded.
    void unknownPlaceholderFails() {
        // A placeholder becomes a quoted SQL literal with the catalogue's text, so a routine
        // carries the same words as the program.
        QCOMPARE(ServerSchema::fillRefusals(QStringLiteral("select @refusal:amount_too_large@"),
                                            QStringLiteral("t.sql")),
                 QStringLiteral("select '金额太大！'"));
        // For a text with an argument, its place is written as %1$s, the form PostgreSQL's
        // format() fills by position.
        QCOMPARE(ServerSchema::fillRefusals(QStringLiteral("format(@refusal:source_gone@, 1)"),
                                            QStringLiteral("t.sql")),
                 QStringLiteral("format('调出指标（ID %1$s）已不存在！', 1)"));
        // A misspelt key has to stop the load with a DbError; left in the SQL, the placeholder
        // would not show until the routine ran.
        QVERIFY_THROWS_EXCEPTION(
            DbError, ServerSchema::fillRefusals(QStringLiteral("select @refusal:no_such_refusal@"),
                                                QStringLiteral("t.sql")));
    }
};

// The tests need no window, so the program runs with a QCoreApplication and can be started where
// there is no display.
QTEST_GUILESS_MAIN(RefusalsTest)
#include "test_refusals.moc"
