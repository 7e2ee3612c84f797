/*
 * Makes up a ledger from a seed, writes it to a database and reads it back at the lowest level,
 * with the clocks and output helpers that benchmarks need around that. generateContent builds the
 * rows in memory; buildLedger creates a file and hands them to insertRaw or insertQt, which share
 * the INSERT texts and the transaction loop. insertServer sends the indicators alone to a server
 * through multi-row statements. Failures noticed here end the process through die instead of being
 * returned.
 */
#include "BenchLedger.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/LedgerSelect.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/money/Money.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <random>

namespace velmora::bench {

// ------------------------------------------------------------------ timing

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in their order. Sorted, {4, 1, 3}
// gives the middle value 3, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> samples) {
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

// CPU time of the process (user and system), in ms.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Seconds and nanoseconds both become ms: 2 s and 500000000 ns give 2500. The clock covers all
    // threads of the process, so work on other threads counts too.
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The file is one line of fields parted by spaces; the first is the one-minute figure. It
    // stays text, since it is meant for display.
    return QString::fromLatin1(f.readAll().split(' ').value(0));
}

void die(const QString& why) {
    // The application name is used only while an application object exists, so this also works
    // before one is made. std::exit does not unwind the stack: destructors of the callers' local
    // objects do not run.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName()
                                                         : QStringLiteral("bench");
    std::fprintf(stderr, "%s: %s\n", program.toUtf8().constData(), why.toUtf8().constData());
    std::exit(1);
}

qint64 statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps a short name from matching a longer field that begins with it. A line
    // "VmRSS:   1234 kB" loses its key and padding, and the part before the next space gives 1234.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void printLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    // Output to a pipe or file is block buffered; without the flush, lines would show up late or
    // out of step with stderr.
    std::fflush(stdout);
}

QString ms(double value) {
    // The number of decimals is chosen before rounding, so 9.9996 prints as "10.000" while 10
    // prints as "10.0".
    return QString::number(value, 'f', value < 10 ? 3 : 1);
}

void inTemporaryFolder(const QString& base, const QString& prefix, bool keep,
                       const std::function<void(const QString& folder)>& run) {
    const QString in = base.isEmpty() ? QDir::tempPath() : base;
    // QTemporaryDir replaces the six X's with random characters, so runs with the same prefix get
    // separate folders.
    QTemporaryDir temp(QDir(in).filePath(prefix + QStringLiteral("-XXXXXX")));
    if (!temp.isValid())
        die(QStringLiteral("cannot create a temporary folder in ") + in);
    try {
        run(temp.path());
    } catch (const DbError& e) {
        die(e.message());
    }
    // The destructor of `temp` deletes the folder and its contents on return; switching that off
    // is what keeps it. The path is printed because its random part cannot be known beforehand.
    if (keep) {
        temp.setAutoRemove(false);
        printLine(QStringLiteral("kept: ") + temp.path());
    }
}

int positiveOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                   int minimum) {
    bool ok = false;
    // toInt clears `ok` for an empty text, for anything that is not a whole number and for a value
    // outside int, so these cases end in the same message as a number below the minimum.
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < minimum) {
        const QString name = QStringLiteral("--") + option.names().constFirst();
        die(minimum == 1 ? name + QStringLiteral(" needs a positive number")
                         : name + QStringLiteral(" needs a number of at least %1").arg(minimum));
    }
    return value;
}

namespace {

// ------------------------------------------------------------------ ledger content

const QStringList kUnits = {
    QStringLiteral("县财政局"),
    QStringLiteral("县教育局"),
    QStringLiteral("县卫生局"),
    QStringLiteral("县农业局"),
    QStringLiteral("县林业局"),
    QStringLiteral("县水利局"),
    QStringLiteral("县交通运输局"),
    QStringLiteral("县民政局"),
    QStringLiteral("县人力资源和社会保障局"),
    QStringLiteral("县公安局"),
    QStringLiteral("县人民法院"),
    QStringLiteral("县人民检察院"),
    QStringLiteral("县文化广电新闻出版局"),
    QStringLiteral("县环境保护局"),
    QStringLiteral("县住房和城乡建设局"),
    QStringLiteral("县国土资源局"),
    QStringLiteral("县审计局"),
    QStringLiteral("县统计局"),
    QStringLiteral("县发展和改革局"),
    QStringLiteral("县扶贫开发办公室"),
    QStringLiteral("县委办公室"),
    QStringLiteral("县人民政府办公室"),
    QStringLiteral("县人大常委会办公室"),
    QStringLiteral("县政协办公室"),
    QStringLiteral("县科学技术局"),
    QStringLiteral("县司法局"),
    QStringLiteral("县畜牧兽医局"),
    QStringLiteral("县商务局"),
    QStringLiteral("县安全生产监督管理局"),
    QStringLiteral("县食品药品监督管理局"),
    QStringLiteral("县档案局"),
    QStringLiteral("县地方税务局"),
    QStringLiteral("城关镇人民政府"),
    QStringLiteral("东河乡人民政府"),
    QStringLiteral("西岭镇人民政府"),
    QStringLiteral("南坪乡人民政府"),
    QStringLiteral("北山乡人民政府"),
    QStringLiteral("县第一中学"),
    QStringLiteral("县人民医院"),
    QStringLiteral("县疾病预防控制中心"),
};

const QStringList kTowns = {
    QStringLiteral("城关镇"), QStringLiteral("东河乡"), QStringLiteral("西岭镇"),
    QStringLiteral("南坪乡"), QStringLiteral("北山乡"), QStringLiteral("石门镇"),
    QStringLiteral("青龙乡"), QStringLiteral("白水镇"),
};

// Ten themes that share no substring with the filter text but their own.
const QStringList kThemes = {
    QStringLiteral("农村饮水安全工程"),     QStringLiteral("中小学校舍维修改造"),
    QStringLiteral("乡村公路养护补助"),     QStringLiteral("新型合作医疗补助"),
    QStringLiteral("农村危房改造补助"),     QStringLiteral("基层文化设施建设"),
    QStringLiteral("退耕还林后续产业"),     QStringLiteral("农业综合开发配套"),
    QStringLiteral("城乡居民最低生活保障"), QStringLiteral("基层政法经费保障"),
};

// Code and name are picked together as one entry, so a row's code and subjectName belong to each
// other. The code must stay plain ASCII, as it is read through QLatin1String.
struct Subject {
    const char* code;
    QString name;
};

const std::vector<Subject> kSubjects = {
    {"2010101", QStringLiteral("行政运行")},
    {"2010102", QStringLiteral("一般行政管理事务")},
    {"2010103", QStringLiteral("机关服务")},
    {"2050202", QStringLiteral("小学教育")},
    {"2050203", QStringLiteral("初中教育")},
    {"2100408", QStringLiteral("基本公共卫生服务")},
    {"2130101", QStringLiteral("农业行政运行")},
    {"2130205", QStringLiteral("森林培育")},
    {"2130314", QStringLiteral("防汛")},
    {"2130599", QStringLiteral("其他扶贫支出")},
    {"2120501", QStringLiteral("城乡社区环境卫生")},
    {"2140106", QStringLiteral("公路养护")},
    {"2080201", QStringLiteral("民政行政运行")},
    {"2100302", QStringLiteral("乡镇卫生院")},
    {"2070109", QStringLiteral("群众文化")},
    {"2110101", QStringLiteral("环境保护行政运行")},
    {"2130701", QStringLiteral("对村级一事一议的补助")},
    {"2130234", QStringLiteral("林业防灾减灾")},
    {"2080701", QStringLiteral("就业创业服务补贴")},
    {"2040201", QStringLiteral("公安行政运行")},
};

const QStringList kSources = {QStringLiteral("本级安排"), QStringLiteral("上级追加")};

const QStringList kEconomic = {QStringLiteral("基本支出"), QStringLiteral("专项业务费"),
                               QStringLiteral("收支两条线预留经费"), QStringLiteral("项目支出")};

const QStringList kRemarks = {
    QStringLiteral("财预[2010]12号"), QStringLiteral("结转使用"), QStringLiteral("年中调整"),
    QStringLiteral("追加预算"),       QStringLiteral("专款专用"), QStringLiteral("待上级文件"),
};

const QStringList kUsers = {QStringLiteral("admin"), QStringLiteral("张会计"),
                            QStringLiteral("李出纳")};

// All random choices draw from one engine, so the order of the calls is part of the result:
// adding, dropping or moving a draw changes the values drawn after it for the same seed. The
// standard leaves the distribution's algorithm open, so another standard library may turn the same
// seed into other rows.
class Generator {
public:
    explicit Generator(quint64 seed) : m_rng(seed) {}

    // A value in [lo, hi].
    qint64 range(qint64 lo, qint64 hi) {
        return std::uniform_int_distribution<qint64>(lo, hi)(m_rng);
    }
    // With percent 30 the draws 1 to 30 out of 1 to 100 succeed; 0 never succeeds and 100 always
    // does.
    bool chance(int percent) { return range(1, 100) <= percent; }
    // The list must not be empty, since the upper bound would then be -1, below the lower one.
    const QString& pick(const QStringList& list) { return list[range(0, list.size() - 1)]; }

    QString day2010() {
        // 2010 has 365 days, so offsets 0 to 364 stay within the year. The fields are padded with
        // zeros, as in "2010-03-09 08:05:07", which makes the order of the texts the order of the
        // times.
        const QDate d = QDate(2010, 1, 1).addDays(range(0, 364));
        return QStringLiteral("%1 %2:%3:%4")
            .arg(d.toString(QStringLiteral("yyyy-MM-dd")))
            .arg(range(8, 18), 2, 10, QLatin1Char('0'))
            .arg(range(0, 59), 2, 10, QLatin1Char('0'))
            .arg(range(0, 59), 2, 10, QLatin1Char('0'));
    }

    // Slots 0 to 3 are the parts, in cents, and slot 4 is their total. Slots 5 and 6 stay 0 here;
    // generateContent fills them with the sum allocated and the balance once the allocations are
    // known.
    std::array<qint64, 7> amounts() {
        std::array<qint64, 7> c{};
        c[0] = chance(30) ? range(0, 50000000) : 0;         // last year
        c[1] = chance(70) ? range(1000000, 300000000) : 0;  // initial
        c[2] = chance(20) ? range(-20000000, 50000000) : 0; // adjustment
        c[3] = chance(30) ? range(500000, 100000000) : 0;   // addition
        // Keeps the total positive. With only an adjustment of -20000000 and a draw of 500000, the
        // addition becomes 20500000 and the total 500000. An addition drawn earlier is replaced,
        // not increased, so the total equals the new draw.
        if (c[0] + c[1] + c[2] + c[3] <= 0)
            c[3] = range(500000, 100000000) - (c[0] + c[1] + c[2]);
        c[4] = c[0] + c[1] + c[2] + c[3];
        return c;
    }

private:
    std::mt19937_64 m_rng;
};

} // namespace

LedgerContent generateContent(int rowCount, int allocationCount, quint64 seed) {
    Generator gen(seed);
    LedgerContent out;
    out.indicators.reserve(size_t(rowCount));
    int serial = 0;
    auto indicator = [&](qint64 marker) {
        Indicator r;
        // IDs run from 1 in vector order, so a row with ID n sits at index n - 1. The roll-up into
        // parents at the end finds them that way; rows must not be reordered or removed before it.
        r.id = qint64(out.indicators.size()) + 1;
        r.unit = gen.pick(kUnits);
        // The two-string arg fills %1 and %2 in one pass, and the next arg takes the lowest marker
        // left, %3. The running serial makes each project name unique.
        r.project = QStringLiteral("2010年%1%2专项资金第%3号项目")
                        .arg(gen.pick(kTowns), gen.pick(kThemes))
                        .arg(++serial);
        r.source = gen.pick(kSources);
        const Subject& s = kSubjects[size_t(gen.range(0, qint64(kSubjects.size()) - 1))];
        r.subjectName = s.name;
        r.code = QLatin1String(s.code);
        r.economic = gen.pick(kEconomic);
        if (gen.chance(40))
            r.remark = gen.pick(kRemarks);
        r.day1 = gen.day2010();
        r.cents = gen.amounts();
        r.parentMarker = marker;
        return r;
    };
    while (int(out.indicators.size()) < rowCount) {
        // Rows left once the parent itself is added. Capping the sub-records at it makes the total
        // come out at exactly rowCount: with 8 of 10 rows present the room is 1, so a draw of 3
        // gives one sub-record.
        const int room = rowCount - int(out.indicators.size()) - 1;
        const int subs =
            (room > 0 && gen.chance(10)) ? int(std::min<qint64>(gen.range(1, 3), room)) : 0;
        ++out.topLevel;
        // The marker must be known when the row is made, which is why the number of sub-records is
        // drawn first.
        out.indicators.push_back(indicator(subs ? 0 : -1));
        if (!subs)
            continue;
        // An index stays good while the vector grows below; a reference would depend on the
        // earlier reserve being large enough.
        const size_t parent = out.indicators.size() - 1;
        out.indicators[parent].subCount = subs;
        for (int k = 0; k < subs; ++k) {
            // A sub-record carries its parent's ID as marker and takes over the parent's unit and
            // source, but keeps its own project, subject, amounts and date.
            Indicator sub = indicator(out.indicators[parent].id);
            sub.unit = out.indicators[parent].unit;
            sub.source = out.indicators[parent].source;
            out.indicators.push_back(sub);
        }
    }

    // Allocations go to plain indicators and sub-records; a parent's amounts
    // are the sums of its sub-records'.
    std::vector<size_t> eligible;
    for (size_t i = 0; i < out.indicators.size(); ++i)
        if (out.indicators[i].parentMarker != 0)
            eligible.push_back(i);
    // First only the number of allocations for each row is drawn, then they are made row by row,
    // so they come out grouped in indicator order. A row can be hit several times or not at all.
    // Without eligible rows no allocation is made.
    std::vector<int> counts(out.indicators.size(), 0);
    for (int k = 0; k < allocationCount && !eligible.empty(); ++k)
        ++counts[eligible[size_t(gen.range(0, qint64(eligible.size()) - 1))]];
    out.allocations.reserve(size_t(allocationCount));
    int document = 0;
    for (size_t i = 0; i < out.indicators.size(); ++i) {
        Indicator& r = out.indicators[i];
        if (!counts[i])
            continue;
        // 30 to 100 percent of the row's total is paid out, but at least as many cents as there
        // are allocations. Of a total of 1000000, a draw of 40 gives 400000. With two allocations,
        // a draw of 25 gives the first 100000, and the last takes the remaining 300000. Giving the
        // last one the rest makes the parts add up to the budget exactly, despite the integer
        // divisions.
        const qint64 budget = std::max<qint64>(counts[i], r.cents[4] * gen.range(30, 100) / 100);
        qint64 left = budget;
        for (int k = 0; k < counts[i]; ++k) {
            Allocation a;
            a.cents =
                k + 1 == counts[i] ? left : std::max<qint64>(1, left * gen.range(20, 60) / 100);
            left -= a.cents;
            r.cents[5] += a.cents;
            a.document = QStringLiteral("Tolmar财建[2010]%1号").arg(++document);
            a.unit = r.unit;
            a.subjectName = r.subjectName;
            a.content = QStringLiteral("拨付") + r.project + QStringLiteral("资金");
            if (gen.chance(30))
                a.remark = gen.pick(kRemarks);
            a.code = r.code;
            a.user = gen.pick(kUsers);
            a.day1 = gen.day2010();
            a.indicatorId = r.id;
            a.indicatorMarker = r.parentMarker;
            out.allocations.push_back(a);
        }
    }
    for (Indicator& r : out.indicators) {
        if (r.parentMarker > 0) {
            Indicator& p = out.indicators[size_t(r.parentMarker - 1)];
            for (int k = 0; k < 4; ++k)
                p.cents[size_t(k)] += r.cents[size_t(k)];
            p.cents[4] += r.cents[4];
            p.cents[5] += r.cents[5];
        }
    }
    // The balance comes last because the loop before it still changes the parents' totals and
    // allocated sums.
    for (Indicator& r : out.indicators)
        r.cents[6] = r.cents[4] - r.cents[5];
    return out;
}

namespace {

// ------------------------------------------------------------------ bulk creation

const char* const kInsertData =
    "INSERT INTO data (ID,a,b,c,d,g,h,i,[1],[2],[3],[4],[5],[6],[7],[8],[9],day1) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Both insert paths share these two statements, so a changed column has to be followed in
// insertRaw and in dataValues or data1Values, which bind by position. Here 11 columns are filled;
// `data` above takes 18.
const char* const kInsertData1 = "INSERT INTO data1 (a,b,c,d,i,y,z,[1],[2],[3],day1) "
                                 "VALUES (?,?,?,?,?,?,?,?,?,?,?)";

// The files hold amounts as floating-point numbers in whole currency units: 12345 cents become
// 123.45. The division happens only here, after all sums were done in integers.
double amount(qint64 cents) {
    return double(cents) / 100.0;
}

// The values of one row, in the order of its INSERT statement.
QVariantList dataValues(const Indicator& r) {
    // An invalid QVariant is bound as NULL, so a row without a remark stores NULL, the same as
    // RawInsert::text does. The marker and the count go in as doubles, also as in insertRaw, so
    // that both paths write the same values.
    QVariantList v{r.id,       r.unit,        r.project,
                   r.source,   r.subjectName, r.remark.isNull() ? QVariant() : QVariant(r.remark),
                   r.economic, r.code};
    for (qint64 c : r.cents)
        v << amount(c);
    v << double(r.parentMarker) << double(r.subCount) << r.day1;
    return v;
}

QVariantList data1Values(const Allocation& a) {
    return {a.document,
            a.unit,
            a.subjectName,
            a.content,
            a.remark.isNull() ? QVariant() : QVariant(a.remark),
            a.code,
            a.user,
            amount(a.cents),
            double(a.indicatorId),
            double(a.indicatorMarker),
            a.day1};
}

// Binds one row through the sqlite3 API, converting the texts to UTF-8 as the
// program would.
class RawInsert {
public:
    RawInsert(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~RawInsert() { sqlite3_finalize(m_st); }
    RawInsert(const RawInsert&) = delete;
    RawInsert& operator=(const RawInsert&) = delete;

    // The bind calls name no column: each takes the next parameter, so they must follow the order
    // of the statement. They return the object so that one row can be written as a chain ending in
    // step().
    RawInsert& integer(qint64 v) {
        sqlite3_bind_int64(m_st, ++m_col, v);
        return *this;
    }
    RawInsert& real(double v) {
        sqlite3_bind_double(m_st, ++m_col, v);
        return *this;
    }
    RawInsert& text(const QString& v) {
        // A null text becomes NULL, while an empty one that is not null is stored as an empty
        // text.
        if (v.isNull()) {
            sqlite3_bind_null(m_st, ++m_col);
        } else {
            const QByteArray utf8 = v.toUtf8();
            // SQLITE_TRANSIENT makes sqlite copy the bytes at once. That is needed because `utf8`
            // is gone at the end of this block, before step() runs.
            sqlite3_bind_text(m_st, ++m_col, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    void step() {
        const int rc = sqlite3_step(m_st);
        if (rc != SQLITE_DONE)
            die(QString::fromUtf8(sqlite3_errmsg(m_db)));
        // The reset readies the statement for the next row but leaves the old bindings in place.
        // Each row therefore has to bind every parameter, or it would repeat a value of the row
        // before.
        sqlite3_reset(m_st);
        m_col = 0;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
    // Number of the parameter bound last; sqlite counts from 1, so it is raised before use.
    int m_col = 0;
};

// Runs `insertRow(i)` for every row in transactions of kRowsPerTransaction.
void inTransactions(Connection& connection, size_t count,
                    const std::function<void(size_t)>& insertRow) {
    // Empty until the first row, so a count of 0 opens no transaction. With 120000 rows, commits
    // come before rows 50000 and 100000 and once after the loop for the last 20000. The commit
    // must precede emplace, which destroys the old transaction before it starts the next.
    std::optional<Transaction> tx;
    for (size_t i = 0; i < count; ++i) {
        if (i % kRowsPerTransaction == 0) {
            if (tx)
                tx->commit();
            tx.emplace(connection);
        }
        insertRow(i);
    }
    if (tx)
        tx->commit();
}
} // namespace

void insertRaw(Connection& connection, const LedgerContent& content) {
    sqlite3* db = connection.handle();
    if (!db)
        die(QStringLiteral("no sqlite3 handle"));
    {
        // The enclosing block finalizes this statement before the one for `data1` is prepared.
        RawInsert ins(db, kInsertData);
        inTransactions(connection, content.indicators.size(), [&](size_t i) {
            const Indicator& r = content.indicators[i];
            ins.integer(r.id)
                .text(r.unit)
                .text(r.project)
                .text(r.source)
                .text(r.subjectName)
                .text(r.remark)
                .text(r.economic)
                .text(r.code);
            for (qint64 c : r.cents)
                ins.real(amount(c));
            ins.real(double(r.parentMarker)).real(double(r.subCount)).text(r.day1).step();
        });
    }
    RawInsert ins(db, kInsertData1);
    inTransactions(connection, content.allocations.size(), [&](size_t i) {
        const Allocation& a = content.allocations[i];
        ins.text(a.document)
            .text(a.unit)
            .text(a.subjectName)
            .text(a.content)
            .text(a.remark)
            .text(a.code)
            .text(a.user)
            .real(amount(a.cents))
            .real(double(a.indicatorId))
            .real(double(a.indicatorMarker))
            .text(a.day1)
            .step();
    });
}

void insertQt(Connection& connection, const LedgerContent& content) {
    // Prepares a statement once and executes it for each row. `row` must return its values in
    // column order; bindValue counts positions from 0, unlike the sqlite3 calls in RawInsert.
    auto run = [&](const char* sql, size_t count, const std::function<QVariantList(size_t)>& row) {
        QSqlQuery q(connection.database());
        if (!q.prepare(QString::fromLatin1(sql)))
            die(QStringLiteral("prepare failed"));
        inTransactions(connection, count, [&](size_t i) {
            const QVariantList values = row(i);
            for (int k = 0; k < values.size(); ++k)
                q.bindValue(k, values[k]);
            if (!q.exec())
                die(QStringLiteral("insert failed"));
        });
    };
    run(kInsertData, content.indicators.size(),
        [&](size_t i) { return dataValues(content.indicators[i]); });
    run(kInsertData1, content.allocations.size(),
        [&](size_t i) { return data1Values(content.allocations[i]); });
}
// Creates ledger `name` in `dir` and fills it; times the inserts alone.
BuildTime buildLedger(const QString& dir, const QString& name, const LedgerContent& content,
                      bool qtInsert, QString* pathOut) {
    const QString path = DatabaseFiles::createLedger(dir, name);
    auto connection = Connection::open(path, QStringLiteral("bench-build"));
    // The clocks start after the file has been created and opened, and are read while the
    // connection is still open, so neither creating nor closing it counts.
    const auto start = SteadyClock::now();
    const double cpuStart = cpuMs();
    if (qtInsert)
        insertQt(*connection, content);
    else
        insertRaw(*connection, content);
    const BuildTime elapsed{msSince(start), cpuMs() - cpuStart};
    if (pathOut)
        *pathOut = path;
    return elapsed;
}

void removeLedger(const QString& path) {
    // The empty suffix stands for the ledger file itself. A side file that does not exist only
    // makes remove return false, which is ignored.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

QString allRowsSql() {
    return QStringLiteral("select %1 from data order by id desc").arg(LedgerSelect::columnList());
}

qint64 stepRaw(Connection& connection, const QString& sql, const QVariantList& params,
               quint64& checksum) {
    sqlite3* db = connection.handle();
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        die(QString::fromUtf8(sqlite3_errmsg(db)));
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        // Int and qint64 parameters are bound as integers; any other type, a double included, goes
        // in as its text.
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        } else {
            const QByteArray utf8 = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
    }
    qint64 rows = 0;
    const int columns = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                // The sum is unsigned, so it wraps around on overflow. It is added to what the
                // caller passed in and not cleared, so one checksum can run over several calls.
                checksum += quint64(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                checksum += quint64(qint64(sqlite3_column_double(st, c)));
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its length, so the byte count belongs to the UTF-8
                // form. "abc" adds 3 + 97 = 100, a float of 12.75 adds 12, and NULL and blobs add
                // nothing. The first byte is looked at only when there is one.
                const unsigned char* p = sqlite3_column_text(st, c);
                const int n = sqlite3_column_bytes(st, c);
                checksum += quint64(n) + (n ? p[0] : 0u);
                break;
            }
            default:
                break;
            }
        }
    }
    // The statement is finalized before the result is checked, so it is released on both paths.
    // sqlite3_errstr needs only the saved code, not the statement.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        die(QString::fromUtf8(sqlite3_errstr(rc)));
    return rows;
}

void insertServer(Connection& c, const LedgerContent& content) {
    // Each row takes 18 parameters, so a full batch has 7200. PostgreSQL allows 65535 in one
    // statement, which caps a batch at 3640 rows of this width.
    constexpr size_t kBatch = 400;
    const QString row = QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (size_t first = 0; first < content.indicators.size(); first += kBatch) {
        const size_t end = std::min(content.indicators.size(), first + kBatch);
        QStringList rows;
        QVariantList params;
        for (size_t i = first; i < end; ++i) {
            const Indicator& r = content.indicators[i];
            rows << row;
            // Eight fields, seven amounts and three closing values make up the 18 markers of
            // `row`, in the order of the column list below.
            params << r.id << r.unit << r.project << r.source << r.subjectName << r.remark
                   << r.economic << r.code;
            for (qint64 cents : r.cents)
                params << Money::fromCents(cents).toStored();
            params << r.parentMarker << r.subCount << r.day1;
        }
        c.exec(QStringLiteral("INSERT INTO data (ID,a,b,c,d,g,h,i,[1],[2],[3],[4],[5],[6],[7],"
                              "[8],[9],day1) VALUES ") +
                   rows.join(QLatin1Char(',')),
               params);
    }
    // Rows inserted with explicit IDs do not advance the serial's sequence. Without this, the next
    // insert that leaves the ID to the server would be given one already in use.
    c.exec(QStringLiteral("select setval(pg_get_serial_sequence('data', 'id'), "
                          "(select max(id) from data))"));
    // Gives the planner statistics for the new rows now, so that later queries are not planned as
    // if the table were still in its earlier state.
    c.exec(QStringLiteral("ANALYZE data"));
}

// Everything but the indicator, balance and number is fixed, the date too, so requests differ only
// in what the caller passes. The balance is taken as given and not checked against the indicator.
AllocationRequest benchAllocation(qint64 indicator, Money balance, const QString& number) {
    AllocationRequest r;
    r.documentNumber = number;
    r.unit = QStringLiteral("第一小学");
    r.subjectCode = QStringLiteral("2050202");
    r.subjectName = QStringLiteral("小学教育");
    r.amount = Money::fromCents(1);
    r.balance = balance;
    r.indicatorId = indicator;
    r.allocationDate = QDate(2026, 3, 9);
    return r;
}

} // namespace velmora::bench
