// The server paths of the program across a slow office network: a cluster of
// the bench's own on TCP 127.0.0.1 (TLS, SCRAM), reached only through a
// DelayRelay that adds the round trip and can cap the rate, for each round
// trip of --rtts (0,10,40 ms) and at the longest one also with 20 Mbit/s.
// For each operation it prints the round trips the program waited on the
// server (connections it opened counted apart, by the handshake's own count),
// the median time of --repeat runs, and, at the longest round trip, whether
// the target is met:
//   - a bare connect and authenticate (libpq, TLS and SCRAM): the handshake;
//   - ServerLogin::logIn, the login to the ledger list;
//   - the allocation window's data: DocumentNumber::compose and
//     IndicatorStore::balance;
//   - AllocationCommit::commitNew alone, and with the rows it changed read
//     again as the ledger does after the tick (LedgerSelect::among);
//   - the whole allocation as a clerk does it: compose, balance, commit;
//   - another clerk's commit (on the server's socket, not through the relay)
//     heard by a LedgerListener and its rows read again, and the same in the
//     real main window (its own listener and refresh);
//   - start to the --rows (100,000) ledger shown in the real main window
//     (login window answered, ledger read, window painted), with the bytes
//     read: the first start on this computer (the whole ledger read and
//     kept), then the next one after others wrote 100 rows (the kept ledger
//     and the rows written since); and ServerLogin::logIn with
//     LedgerGrid::read of the whole ledger;
//   - 20 clerks committing at once for --seconds (--clerk-seconds when the
//     relay adds a round trip), each on a login of its own.
// Timing only: nothing here asserts a speed.

#include "BenchDialogs.h"
#include "BenchLedger.h"
#include "DelayRelay.h"

#include "core/allocation/AllocationCommit.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/IndicatorStore.h"
#include "core/db/LedgerSelect.h"
#include "core/db/server/LedgerChanges.h"
#include "core/db/server/ServerAccount.h"
#include "core/ledger/LedgerRows.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "core/users/ServerLogin.h"
#include "core/users/UserAdmin.h"
#include "gui/allocation/AllocationWindow.h"
#include "gui/grid/GridControl.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "gui/startup/LoginWindow.h"
#include "support/PgCluster.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace velmora::bench;

namespace {

// A byte rate: 20,000,000 bits / 8 = 2,500,000 bytes per second. Link::name multiplies by 8 and
// divides by 1,000,000 to print 20 again, so a rate must stay in bytes.
constexpr qint64 k20Mbit = 20 * 1000 * 1000 / 8;
// The logins of the single-user measurements; main creates them on the server before the bench
// runs. wclerk works through the relay, wlisten holds the listening and the reading connection,
// and wother commits past the relay.
const QString kClerk = QStringLiteral("wclerk");
const QString kListener = QStringLiteral("wlisten");
const QString kOther = QStringLiteral("wother");

QString verdict(bool met) {
    return met ? QStringLiteral("met") : QStringLiteral("missed");
}

// Lets the event loop run for `msecs`.
void idle(int msecs) {
    // The short sleep keeps the loop from spinning on an empty queue. `msecs` is a lower bound,
    // because the wait for the thread pool further down has no limit of its own.
    const QDeadlineTimer until(msecs);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    QThreadPool::globalInstance()->waitForDone();
    // processEvents alone leaves deleteLater objects alive when no outer event loop runs, as is
    // the case here, so their deletion is asked for by name. The pass after it handles what the
    // destructors posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Runs the event loop until `done` or `msecs` passed; whether it was done.
template <class F> bool waitFor(F&& done, int msecs) {
    // `done` is tested before the deadline, so a condition that already holds returns true without
    // touching the event loop, and one that comes true in the last pass still counts.
    const QDeadlineTimer until(msecs);
    while (!done()) {
        if (until.hasExpired())
            return false;
        // No sleep here, unlike in idle: the wait is part of a measured time, and a pause would be
        // added to the figure.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A self-signed certificate for localhost and its key in `dir`; "" or what
// went wrong.
QString makeCertificate(const QString& dir) {
    // The file names are relative and land in `dir` through the working directory; main passes the
    // same two names to the cluster. -nodes leaves the key without a passphrase, so the server can
    // start unattended. With the channels merged, openssl's error text reaches the returned
    // message.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", "server.key", "-out", "server.crt", "-days", "2", "-subj",
             "/CN=localhost"});
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QString();
    return QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(p.readAll()).trimmed();
}

// One run of an operation: its time and what the relay saw meanwhile.
struct Run {
    double ms = 0;
    DelayRelay::Mark seen;
};

// The relay is marked before the clock starts and read after it stops, so neither is timed. What
// crosses the relay in between is counted, whoever sent it, so callers let earlier traffic settle
// first and keep preparations out of `body`.
template <class F> Run measure(const DelayRelay& relay, F&& body) {
    const DelayRelay::Mark before = relay.mark();
    const auto start = SteadyClock::now();
    body();
    Run r;
    r.ms = msSince(start);
    r.seen = relay.since(before);
    return r;
}

// The medians of the runs of one operation.
struct Figure {
    double ms = 0;
    qint64 roundTrips = 0;
    qint64 connections = 0;
    qint64 toClient = 0;
    int runs = 0;
};

// Each quantity gets its own median, so the time and the round trips of a Figure may come from
// different runs. Counts are rounded half up: a median of 2.5 round trips becomes qint64(3.0) = 3.
Figure medianOf(const std::vector<Run>& runs) {
    std::vector<double> times, trips, conns, bytes;
    for (const Run& r : runs) {
        times.push_back(r.ms);
        trips.push_back(double(r.seen.roundTrips));
        conns.push_back(double(r.seen.connections));
        bytes.push_back(double(r.seen.toClient));
    }
    Figure f;
    f.ms = median(times);
    f.roundTrips = qint64(median(trips) + 0.5);
    f.connections = qint64(median(conns) + 0.5);
    f.toClient = qint64(median(bytes) + 0.5);
    f.runs = int(runs.size());
    return f;
}

// A link the relay makes: its round trip and rate (0: no cap).
struct Link {
    int rttMs = 0;
    qint64 rate = 0;
    // For example {40, 2500000} gives "40 ms, 20 Mbit/s" and {40, 0} gives "40 ms". The division
    // is integral, so a fraction of a Mbit is dropped.
    QString name() const {
        return rate > 0 ? QStringLiteral("%1 ms, %2 Mbit/s").arg(rttMs).arg(rate * 8 / 1000000)
                        : QStringLiteral("%1 ms").arg(rttMs);
    }
};

// What the bench needs of the cluster and the ledger.
struct Office {
    // Not owned; main holds the cluster and declares it before the bench, so it outlives it.
    test::PgCluster* cluster = nullptr;
    QString schema;
    QString folder;              // the clerks' data directory (config.ini)
    // Must not be empty, because indexes are taken modulo its size; main ends the program if it
    // found none.
    std::vector<qint64> targets; // plain indicators with room for the commits
    int rows = 0;
    int repeat = 5;
    int clerks = 20;
    int seconds = 20;
    // Used in place of `seconds` on links whose round trip is above 0; main sets both to the same
    // value unless --clerk-seconds is given.
    int clerkSeconds = 20;
    bool window = true;
};

// Runs the operations over one link at a time on a relay it does not own. runLink sets the link's
// state and takes the handshake first, since later figures are judged against it; verdicts gather
// over the links until summary prints them.
class WanBench {
public:
    WanBench(Office office, DelayRelay& relay) : m_o(std::move(office)), m_relay(relay) {}
    void runLink(const Link& link, bool longest);
    void summary();

private:
    // A row of the table: the operation, its figures and its target.
    void report(const QString& operation, const Figure& f, const QString& detail,
                const QString& target, std::optional<bool> met);
    ServerLedger viaRelay(const QString& user) const;
    Settings::ServerSettings serverViaRelay() const;
    std::unique_ptr<Connection> connectViaRelay(const QString& user, const QString& owner) const;
    std::unique_ptr<Connection> direct(const QString& user, const QString& owner) const;
    // The round trips left when the connections' handshakes are taken off. If a bare connect costs
    // 5 and a login took 14 with 2 connections, 14 - 2 * 5 = 4 remain. It needs m_handshake from
    // the same link, so handshake() must have run.
    qint64 beyond(const Figure& f) const { return f.roundTrips - f.connections * m_handshake; }

    Figure handshake();
    void coreOperations();
    void heardByListener();
    void windowStart();
    // The allocation window of the real main window: opened on a row, and
    // its commit tick.
    void windowAllocations(MainWindow& main, BenchDialogs& dialogs);
    void clerksAtOnce();

    Office m_o;
    DelayRelay& m_relay;
    Link m_link;
    // At most one of m_longest and m_capped is true: the first wants no rate cap, the second wants
    // one. They decide which targets get a verdict; on other links the figures are printed without
    // one.
    bool m_longest = false;
    bool m_capped = false;
    // The round trips of one bare connect on the current link, set by handshake().
    qint64 m_handshake = 0;
    // Runs on across operations and links and is not reset, so successive commits move to the next
    // indicator rather than draining the first ones.
    int m_next = 0; // the next target indicator
    QStringList m_summary;
    // Fixed within 2026, the year passed to DocumentNumber::compose, so the results do not depend
    // on the day the bench is run.
    const FixedClock m_clock{QDateTime(QDate(2026, 3, 9), QTime(10, 0))};
};

// The port is the relay's, not the cluster's; this is what makes the traffic slow and counted.
// With sslmode `require` an unencrypted connection fails instead of making the handshake look
// cheaper than it is.
ServerLedger WanBench::viaRelay(const QString& user) const {
    ServerLedger l;
    l.host = QStringLiteral("127.0.0.1");
    l.port = m_relay.port();
    l.database = test::PgCluster::database();
    l.sslmode = QStringLiteral("require");
    l.schema = m_o.schema;
    l.user = user;
    return l;
}

// The same address in the form ServerLogin::logIn takes. Schema and user are passed to it
// separately.
Settings::ServerSettings WanBench::serverViaRelay() const {
    Settings::ServerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = m_relay.port();
    s.database = test::PgCluster::database();
    s.sslmode = QStringLiteral("require");
    return s;
}

std::unique_ptr<Connection> WanBench::connectViaRelay(const QString& user,
                                                      const QString& owner) const {
    return Connection::openServer(viaRelay(user), m_o.cluster->password(), owner);
}

// Goes to the cluster without the relay, so its traffic adds neither delay nor round trips to a
// measurement. It plays the other clerk, whose own work must not show in the counts.
std::unique_ptr<Connection> WanBench::direct(const QString& user, const QString& owner) const {
    return Connection::openServer(m_o.cluster->ledger(m_o.schema, user), m_o.cluster->password(),
                                  owner);
}

// `met` without a value means the target does not apply on this link: the line then leaves the
// target out and nothing goes to the summary, even if `target` has text. The part about
// connections appears only if some were opened.
void WanBench::report(const QString& operation, const Figure& f, const QString& detail,
                      const QString& target, std::optional<bool> met) {
    QString line =
        QStringLiteral("[%1] %2: %3 round trips").arg(m_link.name(), operation).arg(f.roundTrips);
    if (f.connections > 0)
        line += QStringLiteral(" (%1 connection(s) opened; %2 beyond the handshake)")
                    .arg(f.connections)
                    .arg(beyond(f));
    line += QStringLiteral(", %1 ms").arg(ms(f.ms));
    // A Figure made of a single run is printed as a plain time, without the word median.
    if (f.runs > 1)
        line += QStringLiteral(" (median of %1)").arg(f.runs);
    if (!detail.isEmpty())
        line += QStringLiteral(", ") + detail;
    if (met) {
        line += QStringLiteral(" | target %1: %2").arg(target, verdict(*met));
        m_summary << QStringLiteral("%1 at %2 | target %3 | %4")
                         .arg(operation, m_link.name(), target, verdict(*met));
    }
    printLine(line);
}

// Plain libpq is used instead of Connection, and no query is sent, so nothing of the program's own
// setup gets into the number that beyond() subtracts for each connection.
Figure WanBench::handshake() {
    const ServerLedger l = viaRelay(kClerk);
    // The last three strings are filled in by one arg call, so a percent sign in the password is
    // not taken for a placeholder. The values stand unquoted in the conninfo string, so none of
    // them may be empty or contain a space.
    const QByteArray conninfo =
        QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 sslmode=require "
                       "application_name=wan_bench")
            .arg(l.host)
            .arg(l.port)
            .arg(l.database, l.user, m_o.cluster->password())
            .toUtf8();
    std::vector<Run> runs;
    for (int k = 0; k < m_o.repeat; ++k) {
        PGconn* c = nullptr;
        runs.push_back(measure(m_relay, [&] { c = PQconnectdb(conninfo.constData()); }));
        if (PQstatus(c) != CONNECTION_OK)
            die(QStringLiteral("the bare connection failed: ") +
                QString::fromLocal8Bit(PQerrorMessage(c)));
        // Closing lies outside the measured part, so the figure is that of connecting alone.
        PQfinish(c);
    }
    const Figure f = medianOf(runs);
    m_handshake = f.roundTrips;
    Figure shown = f;
    // Cleared in the copy for printing, as "beyond the handshake" says nothing about the handshake
    // itself. The returned figure keeps its connections.
    shown.connections = 0;
    report(QStringLiteral("bare connect and authenticate (TLS, SCRAM)"), shown,
           QStringLiteral("the handshake every connection pays"), {}, std::nullopt);
    return f;
}

void WanBench::coreOperations() {
    // compose is given this state, whose program directory is the folder where main wrote the
    // config.ini with the number's head.
    AppState state;
    state.programDirectory = m_o.folder;

    // the login to the ledger list
    {
        std::vector<Run> runs;
        ServerLogin::Result result;
        for (int k = 0; k < m_o.repeat; ++k)
            runs.push_back(measure(m_relay, [&] {
                result = ServerLogin::logIn(serverViaRelay(), m_o.schema, kClerk,
                                            m_o.cluster->password(), nullptr);
            }));
        if (!result.ok)
            die(QStringLiteral("the login failed: ") + result.message);
        const Figure f = medianOf(runs);
        // The target is judged after taking off a handshake for each connection the login opened,
        // so a login that opens one more connection is not charged for its TLS and SCRAM, only for
        // what it asks beyond them.
        report(QStringLiteral("login to the ledger list (ServerLogin::logIn)"), f,
               QStringLiteral("%1 ledger(s) listed").arg(result.ledgers.size()),
               QStringLiteral("<= 4 round trips beyond the handshake"),
               m_longest ? std::optional<bool>(beyond(f) <= 4) : std::nullopt);
    }

    // the connection a window opens on the ledger
    std::unique_ptr<Connection> c;
    {
        std::vector<Run> runs;
        for (int k = 0; k < m_o.repeat; ++k) {
            // The previous session is closed before the measurement starts, so its goodbye is not
            // counted in the next opening. The session of the last run stays open and serves the
            // rest of this function.
            c.reset();
            runs.push_back(measure(
                m_relay, [&] { c = connectViaRelay(kClerk, QStringLiteral("wan-clerk")); }));
        }
        report(QStringLiteral("a new session on the ledger (Connection::openServer)"),
               medianOf(runs), QStringLiteral("the handshake and the schema's check"), {},
               std::nullopt);
        // a window opening while the program has its session
        Connection::rememberServerLogin(c->server(), m_o.cluster->password());
        runs.clear();
        for (int k = 0; k < m_o.repeat; ++k)
            runs.push_back(measure(m_relay, [&] {
                // The returned connection is not kept and is destroyed within the measured body,
                // so the figure covers giving it back as well as opening it.
                Connection::open(c->server().address(), QStringLiteral("wan-window"));
            }));
        report(QStringLiteral("a window's connection on the ledger (Connection::open)"),
               medianOf(runs), QStringLiteral("on the program's session"), {}, std::nullopt);
    }

    // Goes round the targets: with 40 of them, an m_next of 41 gives index 1.
    const auto nextTarget = [this] {
        return m_o.targets[std::size_t(m_next++) % m_o.targets.size()];
    };

    // the allocation window's data
    {
        std::vector<Run> runs;
        for (int k = 0; k < m_o.repeat; ++k) {
            const qint64 id = nextTarget();
            runs.push_back(measure(m_relay, [&] {
                // Both calls belong to one figure, since the window needs the two values to open.
                // The target of 2 leaves one round trip for each.
                DocumentNumber::compose(state, *c, 2026);
                IndicatorStore::balance(*c, id);
            }));
        }
        const Figure f = medianOf(runs);
        report(QStringLiteral("opening the allocation window (compose and balance)"), f, {},
               QStringLiteral("<= 2 round trips"),
               m_longest ? std::optional<bool>(f.roundTrips <= 2) : std::nullopt);
    }

    // one commit, and the commit with the ledger's changed rows read again
    {
        std::vector<Run> commits, ticks;
        for (int k = 0; k < m_o.repeat; ++k) {
            // The two variants alternate instead of running in two blocks, so a change in the
            // machine's load falls on both. With 5 repeats this makes 10 commits, each on the next
            // target.
            for (bool withRead : {false, true}) {
                const qint64 id = nextTarget();
                // The number and the balance are fetched before the measurement starts, so what
                // follows is the cost of the commit alone, or of the commit and the read.
                const QString number = DocumentNumber::compose(state, *c, 2026);
                const Money balance = IndicatorStore::balance(*c, id)->balance;
                WriteOutcome r;
                (withRead ? ticks : commits).push_back(measure(m_relay, [&] {
                    r = AllocationCommit::commitNew(*c, state, m_clock,
                                                    benchAllocation(id, balance, number));
                    if (withRead && r.done())
                        LedgerGrid::read(*c, LedgerSelect::among(LedgerSelect::allTopLevel(),
                                                                 r.changed.indicators));
                }));
                // A refused commit ends the bench, because its short time would otherwise pass for
                // a fast commit in the median.
                if (!r.done())
                    die(QStringLiteral("commit refused: ") + r.message);
            }
        }
        report(QStringLiteral("one allocation commit (AllocationCommit::commitNew)"),
               medianOf(commits), {}, {}, std::nullopt);
        const Figure f = medianOf(ticks);
        report(QStringLiteral("one allocation commit and the changed rows read again"), f,
               QStringLiteral("the core of the tick (the main window's own tick is below)"),
               QStringLiteral("<= 3 round trips"),
               m_longest ? std::optional<bool>(f.roundTrips <= 3) : std::nullopt);
    }

    // the whole allocation as a clerk makes it
    {
        // The same steps as above, but with compose and balance inside the measured part, so the
        // figure is the full wait for one allocation. It is printed for information and has no
        // target.
        std::vector<Run> runs;
        for (int k = 0; k < m_o.repeat; ++k) {
            const qint64 id = nextTarget();
            WriteOutcome r;
            runs.push_back(measure(m_relay, [&] {
                const QString number = DocumentNumber::compose(state, *c, 2026);
                const Money balance = IndicatorStore::balance(*c, id)->balance;
                r = AllocationCommit::commitNew(*c, state, m_clock,
                                                benchAllocation(id, balance, number));
                if (r.done())
                    LedgerGrid::read(
                        *c, LedgerSelect::among(LedgerSelect::allTopLevel(), r.changed.indicators));
            }));
            if (!r.done())
                die(QStringLiteral("commit refused: ") + r.message);
        }
        report(QStringLiteral("a whole allocation (compose, balance, commit, rows read again)"),
               medianOf(runs), {}, {}, std::nullopt);
    }
}

void WanBench::heardByListener() {
    AppState state;
    state.programDirectory = m_o.folder;
    // The reader and the listener each have a connection through the relay; the listener takes
    // over its own. The committing clerk goes past the relay, so the round trips counted are those
    // of hearing the change and reading the rows.
    auto reader = connectViaRelay(kListener, QStringLiteral("wan-reader"));
    LedgerListener listener(connectViaRelay(kListener, QStringLiteral("wan-listener")));
    auto other = direct(kOther, QStringLiteral("wan-other"));
    // Lets the events of the three openings be handled before the first mark is taken.
    idle(50);
    std::vector<Run> runs;
    int heard = 0;
    for (int k = 0; k < m_o.repeat; ++k) {
        const qint64 id = m_o.targets[std::size_t(m_next++) % m_o.targets.size()];
        // Asked on the direct connection, and before the measurement, so it shows neither in the
        // time nor in the round trips.
        const QString number = DocumentNumber::compose(state, *other, 2026);
        const Money balance = IndicatorStore::balance(*other, id)->balance;
        bool got = false;
        const QMetaObject::Connection hook =
            QObject::connect(&listener, &LedgerListener::changed, [&](const ChangedRows& rows) {
                // The rows are read on the reader's connection, not on the one that listens. `got`
                // is set after the read, so the wait below ends only when the rows are there.
                LedgerGrid::read(*reader,
                                 LedgerSelect::among(LedgerSelect::allTopLevel(), rows.indicators));
                got = true;
            });
        // The time covers the commit, the notice and the read, while the relay sees just the last
        // two. The notice is handled while waitFor runs the event loop, for at most 5 seconds.
        const Run r = measure(m_relay, [&] {
            AllocationCommit::commitNew(*other, state, m_clock,
                                        benchAllocation(id, balance, number));
            waitFor([&] { return got; }, 5000);
        });
        // The handler refers to `id`-round locals such as `got`, which end with this pass of the
        // loop; left connected, it would write to a dead variable at the next change.
        QObject::disconnect(hook);
        // A run in which nothing was heard is left out of the median, since its time would be just
        // the timeout. It still counts against the target, which asks for heard == m_o.repeat.
        if (got) {
            ++heard;
            runs.push_back(r);
        }
    }
    const Figure f = medianOf(runs);
    report(
        QStringLiteral("another clerk's commit heard (LedgerListener) and its rows read again"), f,
        QStringLiteral("%1 of %2 heard; the commit itself on the server's socket")
            .arg(heard)
            .arg(m_o.repeat),
        QStringLiteral("<= 2 round trips"),
        m_longest ? std::optional<bool>(heard == m_o.repeat && f.roundTrips <= 2) : std::nullopt);
}

void WanBench::windowStart() {
    // the core of the start: the login and the whole ledger read
    {
        std::unique_ptr<Connection> c;
        int rows = 0;
        // Measured once, not m_o.repeat times, as the whole ledger is read. medianOf then gets a
        // single run and gives its values back.
        const Run r = measure(m_relay, [&] {
            const ServerLogin::Result result = ServerLogin::logIn(
                serverViaRelay(), m_o.schema, kClerk, m_o.cluster->password(), nullptr);
            if (!result.ok)
                die(QStringLiteral("the login failed: ") + result.message);
            // as the main window opens it: on the login's session
            c = Connection::open(result.ledger.address(), QStringLiteral("wan-start"));
            rows = LedgerGrid::read(*c, Statement{allRowsSql(), {}}).size();
        });
        Figure f = medianOf({r});
        report(QStringLiteral("login and the whole ledger read (logIn, openServer, "
                              "LedgerGrid::read)"),
               f,
               QStringLiteral("%1 rows, %2 MB read")
                   .arg(rows)
                   .arg(double(f.toClient) / 1e6, 0, 'f', 2),
               {}, std::nullopt);
    }
    if (!m_o.window)
        return;

    // the real main window on the server ledger, the login window answered
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/wan-window-XXXXXX"));
    // The window gets a program directory of its own, apart from the folder the bench's clerks
    // use, and a new one for each link.
    AppState state;
    state.programDirectory = dir.path();
    // The same name and password as the server login main created, so one set of credentials fits
    // both the local store and the server.
    UserAdmin::createUserStore(dir.path(), kBenchUser, kBenchPassword,
                               QDateTime::currentDateTime());
    const QString ini = state.configPath();
    // These entries send the window to the relay's port, so its traffic is delayed and counted
    // like that of the core operations.
    const QString section = QStringLiteral("服务器");
    IniFile::write(ini, section, QStringLiteral("主机"), QStringLiteral("127.0.0.1"));
    IniFile::write(ini, section, QStringLiteral("端口"), QString::number(m_relay.port()));
    IniFile::write(ini, section, QStringLiteral("数据库"), test::PgCluster::database());
    IniFile::write(ini, section, QStringLiteral("sslmode"), QStringLiteral("require"));
    Settings::setServerLedgers(state, {m_o.schema});
    state.skinEngineModule = Skin::load();
    BenchDialogs dialogs;
    // The entry to choose in the login window; it must name the schema listed by setServerLedgers
    // just above.
    dialogs.ledgerFile = LoginWindow::serverEntry(m_o.schema);
    SystemClock clock;
    // Declared after the state, the dialogs and the clock handed to it, so on each way out of this
    // function the window is destroyed before them.
    std::unique_ptr<MainWindow> main;
    // One start of the real main window, measured: the login window
    // answered, the ledger read, the window painted. False when it failed.
    const auto startWindow = [&](Run* r) {
        bool started = false;
        *r = measure(m_relay, [&] {
            main = std::make_unique<MainWindow>(state, dialogs, clock);
            started = main->start();
            if (started) {
                main->showNormal();
                main->resize(1600, 900);
                // The events are handled inside the measured body, so the painting belongs to the
                // start. The size is set beforehand, so both starts paint the same area.
                QCoreApplication::processEvents();
            }
        });
        if (!started)
            printLine(
                QStringLiteral("[%1] start to the ledger shown (main window): the start failed: %2")
                    .arg(m_link.name(), dialogs.messages.join(QLatin1Char('|'))));
        return started;
    };
    // the round trips of each connection a start opened, in their order
    const auto byConnection = [&](const Figure& f) {
        // The relay lists connections in the order they were opened, so the last f.connections
        // entries belong to this start. With 7 entries and 2 opened, the loop covers indexes 5 and
        // 6. The min keeps the unsigned subtraction from wrapping when fewer are listed.
        const std::vector<qint64> per = m_relay.perConnection();
        QStringList each;
        for (std::size_t k = per.size() - std::min(per.size(), std::size_t(f.connections));
             k < per.size(); ++k)
            each << QString::number(per[k]);
        return each.join(QLatin1Char('+'));
    };
    // Reads the grid and the row count from `main`, so it must be called while the window of that
    // start is still open, and before other connections are opened, because byConnection takes the
    // newest ones.
    const auto startLine = [&](const QString& what, const Run& r, const QString& more,
                               std::optional<bool> met) {
        const Figure f = medianOf({r});
        report(QStringLiteral("%1 to the %2-indicator ledger shown (main window)")
                   .arg(what)
                   .arg(m_o.rows),
               f,
               QStringLiteral("%1 ledger rows shown, %2 read from the ledger, %3 MB (%4 bytes) "
                              "read, %5 kB sent, round trips by connection %6%7")
                   .arg(main->grid()->rowCount() - LedgerGrid::kHeaderRows)
                   .arg(main->ledgerRowsRead())
                   .arg(double(f.toClient) / 1e6, 0, 'f', 2)
                   .arg(f.toClient)
                   .arg(r.seen.toServer / 1000)
                   .arg(byConnection(f), more),
               QStringLiteral("<= 2 s"), met);
        return f;
    };

    // the first start on this computer: the whole ledger read, then kept
    Run first;
    if (!startWindow(&first)) {
        // Remembered logins outlast the window, being held by Connection rather than by it, so
        // they are dropped on the early ways out too, not just at the end.
        Connection::forgetServerLogins();
        return;
    }
    startLine(QStringLiteral("first start (nothing kept on this computer)"), first, QString(),
              std::nullopt);
    // the window's close waits until the ledger is kept
    main.reset();
    // With the login forgotten, the second start has to log in again, as a freshly started program
    // would.
    Connection::forgetServerLogins();
    // the others' work while the program was closed: rows written since
    const int changed = 100;
    m_o.cluster->admin(m_o.schema)
        ->exec(QStringLiteral("update data set g = g where id in (select id from data where [8]<1 "
                              "order by id limit %1)")
                   .arg(changed));
    idle(100);
    Run second;
    if (!startWindow(&second)) {
        Connection::forgetServerLogins();
        return;
    }
    // Judged only on the longest link with the rate cap, where both the delay and the volume read
    // weigh on the start.
    startLine(
        QStringLiteral("start"), second,
        QStringLiteral("; the ledger kept by the start before, %1 rows written since").arg(changed),
        m_capped ? std::optional<bool>(second.ms <= 2000) : std::nullopt);

    // another clerk's commit, shown by the window's own listener and refresh
    idle(300);
    AppState otherState;
    otherState.programDirectory = m_o.folder;
    auto other = direct(kOther, QStringLiteral("wan-other-window"));
    std::vector<Run> runs;
    int heard = 0;
    for (int k = 0; k < m_o.repeat; ++k) {
        const qint64 id = m_o.targets[std::size_t(m_next++) % m_o.targets.size()];
        const QString number = DocumentNumber::compose(otherState, *other, 2026);
        const Money balance = IndicatorStore::balance(*other, id)->balance;
        // The window offers no signal to the bench here, so a change of its count of rows read
        // serves as the sign that its refresh has happened. The value must be taken before the
        // commit.
        const qint64 readBefore = main->ledgerRowsRead();
        bool got = false;
        const Run one = measure(m_relay, [&] {
            AllocationCommit::commitNew(*other, otherState, m_clock,
                                        benchAllocation(id, balance, number));
            got = waitFor([&] { return main->ledgerRowsRead() != readBefore; }, 5000);
            // Handles the repaint the refresh asked for, while the clock is still running.
            QCoreApplication::processEvents();
        });
        if (got) {
            ++heard;
            runs.push_back(one);
        }
        // Lets late reads of this commit end before the next pass notes its readBefore; otherwise
        // they could pass for the next commit's refresh.
        idle(100);
    }
    const Figure g = medianOf(runs);
    report(QStringLiteral("another clerk's commit shown (main window)"), g,
           QStringLiteral("%1 of %2 shown").arg(heard).arg(m_o.repeat),
           QStringLiteral("<= 2 round trips"),
           m_longest ? std::optional<bool>(heard == m_o.repeat && g.roundTrips <= 2)
                     : std::nullopt);
    // Needs the window still open, with its login, so it comes before the reset.
    windowAllocations(*main, dialogs);
    main.reset();
    idle(50);
    Connection::forgetServerLogins();
}

void WanBench::windowAllocations(MainWindow& main, BenchDialogs& dialogs) {
    // plain top-level rows with room for the amount, spread over the grid
    const LedgerGrid::LedgerRows& shown = main.ledgerRows();
    std::vector<int> rows;
    // Divides the shown rows into stretches, one more than the runs. With 100,000 rows and 5
    // repeats a stretch is 16,666 rows. The lower limit of 1 keeps the loop below advancing when
    // few rows are shown.
    const int span = std::max(1, shown.size() / (m_o.repeat + 1));
    // Starts half a stretch in: 8,333, then 24,999, and so on to 74,997 for 5 repeats. In each
    // stretch the first fitting row is taken, and as stretches do not overlap no row is taken
    // twice. A stretch without one is skipped, so there may be fewer runs than repeats.
    for (int r = span / 2; r < shown.size() && int(rows.size()) < m_o.repeat; r += span)
        for (int q = r; q < std::min(shown.size(), r + span); ++q)
            if (shown.marker(q) == 0 && shown.parentMarker(q) < 0 &&
                shown.amount(q, 6) >= Money::fromWhole(10)) {
                // `q` counts ledger rows, while the grid has rows above its body, hence the
                // offset. The search asks for at least 10 in the amount, well above the 1
                // allocated below.
                rows.push_back(main.grid()->bodyRow() + q);
                break;
            }
    GridControl* grid = main.grid();
    std::vector<Run> opened, ticks;
    for (const int row : rows) {
        // The allocation starts from the current row, so the cell must be set first; this is done
        // outside the measurement.
        grid->setCurrentCell(row, LedgerGrid::Id);
        AllocationWindow* window = nullptr;
        opened.push_back(measure(m_relay, [&] {
            main.allocateFromCurrentRow();
            window = main.allocationWindow();
            QCoreApplication::processEvents();
        }));
        if (!window)
            die(QStringLiteral("no allocation window on row %1: %2").arg(row).arg(dialogs.last()));
        // Lets the opened window settle, so that what it still does is not counted in the commit.
        idle(50);
        window->findChild<QLineEdit*>(QStringLiteral("编辑框8"))->setText(QStringLiteral("1"));
        // Remembers how many messages there were, so that the success message of an earlier row
        // cannot be taken for this one's.
        const qsizetype said = dialogs.messages.size();
        ticks.push_back(measure(m_relay, [&] {
            window->commit();
            QCoreApplication::processEvents();
        }));
        // Success needs a new message and exactly this text as the last one. Otherwise the bench
        // ends and prints what was said since the commit.
        if (dialogs.messages.size() == said || dialogs.last() != QStringLiteral("指标下达成功！"))
            die(QStringLiteral("the commit on row %1 said: %2")
                    .arg(row)
                    .arg(dialogs.messages.mid(said).join(QLatin1Char('|'))));
        // Leaves time for what the commit sets off in the window, so that it does not fall into
        // the next row's opening.
        idle(400);
    }
    const Figure o = medianOf(opened);
    report(QStringLiteral("opening the allocation window (main window)"), o, {},
           QStringLiteral("<= 2 round trips"),
           m_longest ? std::optional<bool>(o.roundTrips <= 2) : std::nullopt);
    const Figure t = medianOf(ticks);
    report(QStringLiteral("one allocation commit, tick to the ledger repainted (main window)"), t,
           {}, QStringLiteral("<= 3 round trips"),
           m_longest ? std::optional<bool>(t.roundTrips <= 3) : std::nullopt);
}

void WanBench::clerksAtOnce() {
    // The two lengths differ only when --clerk-seconds is given.
    const int seconds = m_link.rttMs > 0 ? m_o.clerkSeconds : m_o.seconds;
    auto admin = m_o.cluster->admin(m_o.schema);
    // Earlier operations and links have already stored allocations, so the rows of this run are
    // found as a difference.
    RecordSet before = admin->query(QStringLiteral("select count(*) from data1"));
    before.next();
    const qint64 rowsBefore = before.value(0).toLongLong();
    // Shared by the clerks' threads and this one, hence atomic. `refused` counts commits the
    // program turned down, `errors` the database errors thrown.
    std::atomic_int ok{0}, refused{0}, errors{0};
    std::atomic_int ready{0};
    std::atomic_bool go{false}, stop{false};
    QString firstError;
    std::mutex errorMutex;
    // Counts each error but keeps the text of the first only. The mutex guards the string; it is
    // read without it below, which is sound because the threads have been joined by then.
    const auto fail = [&](const QString& why) {
        ++errors;
        std::lock_guard lock(errorMutex);
        if (firstError.isEmpty())
            firstError = why;
    };
    // Body of one thread, with a state and a connection of its own. It refers to locals of this
    // function, so the threads must be joined before it returns.
    auto clerk = [&](int n) {
        AppState state;
        state.programDirectory = m_o.folder;
        std::unique_ptr<Connection> c;
        try {
            // Clerk n uses the login wc<n>, which main created for n from 0 to clerks - 1. The
            // name in both places has to stay the same.
            c = Connection::openServer(viaRelay(QStringLiteral("wc%1").arg(n)),
                                       m_o.cluster->password(),
                                       QStringLiteral("wan-clerk%1").arg(n));
        } catch (const DbError& e) {
            fail(e.message());
        }
        // the balances as the clerk's ledger shows them; the window takes
        // the balance from the ledger's row, and the server checks the real
        // one at the commit
        std::map<qint64, Money> shown;
        try {
            for (const qint64 id : m_o.targets)
                if (c)
                    shown[id] = IndicatorStore::balance(*c, id)->balance;
        } catch (const DbError& e) {
            fail(e.message());
        }
        // Reached also when connecting or reading failed, as both errors are caught above. The
        // starting thread waits for the full number of clerks and would otherwise wait forever.
        ++ready;
        // Holds the clerks back until the mark is set, so their logins and balance reads count
        // neither in the time nor in the round trips.
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A clerk without a connection leaves at once. `stop` is looked at between commits, so one
        // under way is finished rather than cut off.
        for (int k = 0; c && !stop; ++k) {
            try {
                // as the allocation window does it: the number offered when
                // it opens, then the commit
                const qint64 id = m_o.targets[std::size_t(n * 7 + k) % m_o.targets.size()];
                const QString number = DocumentNumber::compose(state, *c, 2026);
                const WriteOutcome r = AllocationCommit::commitNew(
                    *c, state, m_clock, benchAllocation(id, shown[id], number));
                (r.done() ? ok : refused)++;
            } catch (const DbError& e) {
                // The error is counted and the clerk goes on with the next target; a single error
                // is enough to miss the target of the run.
                fail(e.message());
            }
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < m_o.clerks; ++n)
        threads.emplace_back(clerk, n);
    while (ready < m_o.clerks)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken when all clerks are ready but before `go`, so no round trip of the run is left out.
    const DelayRelay::Mark mark = m_relay.mark();
    const auto start = SteadyClock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // Measured after the joins, so it includes the commits finished after `stop`; these are
    // counted in `ok`, and the rate has to cover their time as well.
    const double elapsed = msSince(start) / 1000.0;
    const DelayRelay::Mark seen = m_relay.since(mark);
    // Rows less distinct values of a: 1,000 rows with 998 different numbers give 2. The whole
    // table is looked at, so a number repeated from an earlier operation or link counts too.
    RecordSet dup = admin->query(QStringLiteral(
        "select count(*), count(distinct a), count(*) - count(distinct a) from data1"));
    dup.next();
    const qint64 duplicates = dup.value(2).toLongLong();
    const qint64 stored = dup.value(0).toLongLong() - rowsBefore;
    const double rate = ok.load() / elapsed;
    // Speed alone is not enough. For example 3,100 commits in 20 s are 155 per second, but one
    // error or one duplicate number still gives "missed". Refused commits are printed and do not
    // weigh in.
    const bool met = rate >= 150 && errors.load() == 0 && duplicates == 0;
    // The round trips per commit include compose and refused attempts, as the total is divided by
    // the successful commits only; with none the figure is 0, which avoids dividing by zero.
    QString line =
        QStringLiteral("[%1] %2 clerks committing for %3 s: %4 commits (%5/s), %6 refused, %7 "
                       "errors%8, %9 rows stored, %10 duplicate numbers; %11 round trips (%12 per "
                       "commit)")
            .arg(m_link.name())
            .arg(m_o.clerks)
            .arg(elapsed, 0, 'f', 1)
            .arg(ok.load())
            .arg(rate, 0, 'f', 1)
            .arg(refused.load())
            .arg(errors.load())
            .arg(firstError.isEmpty() ? QString() : QStringLiteral(" (") + firstError + ')')
            .arg(stored)
            .arg(duplicates)
            .arg(seen.roundTrips)
            .arg(ok.load() > 0 ? double(seen.roundTrips) / ok.load() : 0.0, 0, 'f', 1);
    const QString target = QStringLiteral(">= 150 commits/s, 0 errors, 0 duplicate numbers");
    if (m_longest) {
        line += QStringLiteral(" | target %1: %2").arg(target, verdict(met));
        m_summary << QStringLiteral("%1 clerks committing at %2 | target %3 | %4")
                         .arg(m_o.clerks)
                         .arg(m_link.name(), target, verdict(met));
    }
    printLine(line);
}

// The flags and the relay's link must be set before anything is measured, and handshake() must
// come first, because report() and the login's target use its count. The commits of each step
// remain in the ledger for the next ones.
void WanBench::runLink(const Link& link, bool longest) {
    m_link = link;
    // the round trips are judged on the longest round trip without a cap,
    // the start on the longest with it
    m_longest = longest && link.rate == 0;
    m_capped = longest && link.rate > 0;
    m_relay.setLink(link.rttMs, link.rate);
    printLine(QStringLiteral("--- link %1 (load %2)").arg(link.name(), loadAverage()));
    handshake();
    coreOperations();
    heardByListener();
    windowStart();
    clerksAtOnce();
}

void WanBench::summary() {
    printLine(QStringLiteral("--- targets"));
    for (const QString& line : std::as_const(m_summary))
        printLine(line);
}

// "0, 10,40" gives 0, 10 and 40; spaces are trimmed and empty parts skipped, while "10ms" or 1001
// ends the program. The list returned is never empty, which main needs to take its maximum.
QList<int> parseRtts(const QString& text) {
    QList<int> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (!ok || v < 0 || v > 1000)
            die(QStringLiteral("--rtts needs round trips in ms, 0 to 1000, separated by commas"));
        out << v;
    }
    if (out.isEmpty())
        die(QStringLiteral("--rtts names no round trip"));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // Lets the real windows run without a display. Qt reads the variable when the application
    // object is built, so it is set before that; a value already given is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("indicators"),
                                     QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption rttsOpt(QStringLiteral("rtts"),
                                     QStringLiteral("round trips the relay adds, in ms"),
                                     QStringLiteral("list"), QStringLiteral("0,10,40"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"),
                                        QStringLiteral("length of the clerks' run"),
                                        QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption clerkSecondsOpt(
        QStringLiteral("clerk-seconds"),
        QStringLiteral("length of the clerks' run when the relay adds a round trip"),
        QStringLiteral("n"));
    const QCommandLineOption clerksOpt(QStringLiteral("clerks"), QStringLiteral("clerks at once"),
                                       QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"),
                                       QStringLiteral("runs of each operation"),
                                       QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption noSync(QStringLiteral("no-sync"),
                                    QStringLiteral("a server that does not sync its writes"));
    const QCommandLineOption noWindow(QStringLiteral("no-window"),
                                      QStringLiteral("leave out the real main window"));
    parser.addOptions(
        {rowsOpt, rttsOpt, secondsOpt, clerkSecondsOpt, clerksOpt, repeatOpt, noSync, noWindow});
    parser.process(app);

    Office office;
    office.rows = positiveOption(parser, rowsOpt, 100);
    office.seconds = positiveOption(parser, secondsOpt, 1);
    office.clerkSeconds =
        parser.isSet(clerkSecondsOpt) ? positiveOption(parser, clerkSecondsOpt, 1) : office.seconds;
    office.clerks = positiveOption(parser, clerksOpt, 1);
    office.repeat = positiveOption(parser, repeatOpt, 1);
    office.window = !parser.isSet(noWindow);
    const QList<int> rtts = parseRtts(parser.value(rttsOpt));

    // Holds the certificate, the key and the clerks' folder. It is declared before the cluster, so
    // it is removed only after the cluster object is gone.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/wan-bench-XXXXXX"));
    if (!work.isValid())
        die(QStringLiteral("no temporary folder"));
    if (const QString why = makeCertificate(work.path()); !why.isEmpty())
        die(why);
    // Set before the start, like the certificate options, as the cluster is started with them.
    test::PgCluster::setDurable(!parser.isSet(noSync));
    test::PgCluster::Options options;
    options.tlsCertFile = work.filePath(QStringLiteral("server.crt"));
    options.tlsKeyFile = work.filePath(QStringLiteral("server.key"));
    QString why;
    std::unique_ptr<test::PgCluster> cluster = test::PgCluster::start(options, &why);
    if (!cluster)
        die(why);
    office.cluster = cluster.get();
    office.folder = work.filePath(QStringLiteral("clerks"));
    QDir().mkpath(office.folder);

    // the ledger, its logins, and the document numbers' config.ini
    const auto built = SteadyClock::now();
    const LedgerContent content = generateContent(office.rows, 0, 20100101);
    office.schema = cluster->newLedger(QStringLiteral("wan"));
    {
        auto admin = cluster->admin(office.schema);
        {
            // The generated ledger goes in as one transaction, so the upload is a single commit
            // rather than one per row.
            Transaction tx(*admin);
            insertServer(*admin, content);
            tx.commit();
        }
        const QString clerkRole = QStringLiteral("普通用户");
        for (const QString& login : {kClerk, kListener, kOther})
            ServerAccount::createLogin(*admin, login, cluster->password(), clerkRole);
        // One login for each clerk thread; clerksAtOnce builds the same names from the same
        // numbers.
        for (int n = 0; n < office.clerks; ++n)
            ServerAccount::createLogin(*admin, QStringLiteral("wc%1").arg(n), cluster->password(),
                                       clerkRole);
        ServerAccount::createLogin(*admin, kBenchUser, kBenchPassword, QStringLiteral("管理员"));
    }
    // Takes up to 40 top-level indicators whose amount in column 6 exceeds 1,000,000 cents, that
    // is 10,000.00; exactly that amount is not enough. The margin lets the small commits of many
    // runs fit.
    for (const Indicator& r : content.indicators)
        if (r.parentMarker == -1 && r.cents[6] > 1000000 && office.targets.size() < 40)
            office.targets.push_back(r.id);
    if (office.targets.empty())
        die(QStringLiteral("the generated ledger has no indicator to allocate from"));
    AppState clerks;
    clerks.programDirectory = office.folder;
    // Written before the bench starts, because each DocumentNumber::compose with a state on this
    // folder counts on it.
    IniFile::write(clerks.configPath(), QStringLiteral("文号"), QStringLiteral("编号头"),
                   QStringLiteral("Tolmar财建"));
    printLine(
        QStringLiteral("wan_bench: server started in %1 ms (%2), TLS on 127.0.0.1:%3; "
                       "%4 indicators uploaded in %5 ms; %6 clerks; load %7")
            .arg(cluster->startMs())
            .arg(parser.isSet(noSync) ? QStringLiteral("no sync") : QStringLiteral("fsync on"))
            .arg(cluster->tcpPort())
            .arg(content.indicators.size())
            .arg(ms(msSince(built)))
            .arg(office.clerks)
            .arg(loadAverage()));

    // Declared before the bench, which keeps a reference to it, and after the cluster, whose port
    // it forwards to.
    DelayRelay relay(cluster->tcpPort());
    printLine(QStringLiteral("relay on 127.0.0.1:%1 to 127.0.0.1:%2")
                  .arg(relay.port())
                  .arg(cluster->tcpPort()));
    WanBench bench(office, relay);
    const int longest = *std::max_element(rtts.begin(), rtts.end());
    // With the default list this runs 0, 10 and 40 ms without a cap, where 40 is the longest and
    // gets the round trip verdicts. The call after the loop repeats 40 ms at 20 Mbit/s for the
    // verdict on the start time.
    for (const int rtt : rtts)
        bench.runLink({rtt, 0}, rtt == longest);
    bench.runLink({longest, k20Mbit}, true);
    bench.summary();
    Connection::forgetServerLogins();
    return 0;
}
