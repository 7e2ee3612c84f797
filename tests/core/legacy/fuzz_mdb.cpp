// Migrates damaged copies of the old program's two Access files: bits flipped
// in the file's structures, table definitions, usage maps, row offsets and row
// counts damaged, files cut short and pages swapped or copied over others.
// Every case must either migrate equal to the undamaged file (same tables,
// same rows, same values, compared row by row) or be refused whole (no .db
// left); the damaged file itself must stay as it was. A crash, a hang or a
// sanitizer report is a fault too.
//
//   fuzz_mdb [--cases N] [--seed S] [--keep DIR] [--trace]
//
// Case k of a run uses the random stream seeded with S + k, so one case is run
// again with --seed S+k --cases 1. --keep copies every file that failed there;
// --trace prints each case's damage before it is migrated.
//
// Bit flips spare the bytes of the rows' values in the tables' data pages and
// the rows' null masks and variable-column offsets: those are the values
// themselves, which Jet keeps no check of, so a flip there changes a value
// without any damage a reader could see.
#include "core/db/Connection.h"
#include "core/legacy/Migration.h"
#include "core/users/Passwords.h"
#include "support/LegacyFixtures.h"
#include "support/MdbPatch.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <random>

using namespace velmora;

namespace {

const QStringList kTables{"data", "data1", "data_temp", "rz", "yh"};

struct Fixture {
    QString name;                         // file name of the .mdb
    test::MdbImage image;                 // the undamaged file
    QString migrated;                     // its migration
    std::map<QString, QString> passwords; // yh: user -> old plain password
};

using Rng = std::mt19937;

int pick(Rng& rng, int n) {
    return n <= 0 ? 0 : int(rng() % unsigned(n));
}

// A small change of a 16-bit field: off by one either way, zero, or random.
quint32 nudge(Rng& rng, quint32 v) {
    switch (rng() % 4) {
    case 0:
        return v + 1;
    case 1:
        return v - 1;
    case 2:
        return 0;
    default:
        return rng() & 0xffff;
    }
}

// Whether byte `at` may hold a value of a row of a user table: in a data page
// naming one of the tables, past the page's offset table, and not the first
// two bytes of a row (its column count, which is structure).
bool isRowValue(const test::MdbImage& m, const std::vector<int>& tdefs, qsizetype at) {
    const int page = int(at / test::MdbImage::kPage);
    const qsizetype base = qsizetype(page) * test::MdbImage::kPage;
    if (m.bytes[base] != 0x01)
        return false;
    if (std::find(tdefs.begin(), tdefs.end(), int(m.get32(base + 4))) == tdefs.end())
        return false;
    const int rows = int(m.get16(test::MdbImage::rowCountAt(page)));
    if (at < base + 14 + 2 * qsizetype(rows))
        return false; // the page header and the offset table
    // every byte after the offset table belongs to some row or to free space;
    // spare all but each row's first two bytes (its column count)
    for (int r = 0; r < rows && r < 2048; ++r) {
        const qsizetype start = base + (m.get16(test::MdbImage::rowOffsetAt(page, r)) & 0x1fff);
        if (at == start || at == start + 1)
            return false;
    }
    return true;
}

void flipBits(test::MdbImage& m, Rng& rng, const std::vector<int>& tdefs) {
    for (int k = 0, n = 1 + pick(rng, 8); k < n; ++k) {
        qsizetype at = 0;
        for (int tries = 0; tries < 50; ++tries) {
            at = pick(rng, int(m.bytes.size()));
            if (!isRowValue(m, tdefs, at))
                break;
        }
        if (!isRowValue(m, tdefs, at))
            m.flip(at, pick(rng, 8));
    }
}

void damageDefinition(test::MdbImage& m, Rng& rng, const QString& table) {
    const qsizetype base = qsizetype(m.tdefPage(table)) * test::MdbImage::kPage;
    if (rng() % 4 == 0) { // anywhere in the definition page
        const qsizetype at = base + pick(rng, test::MdbImage::kPage);
        m.flip(at, pick(rng, 8));
        return;
    }
    const int columns = int(m.get16(base + 45));
    const qsizetype entry = m.columnEntry(table, pick(rng, columns));
    static const int fields[] = {5, 7, 9, 21,
                                 23}; // number, variable number, row place, offset, size
    switch (rng() % 3) {
    case 0: // the type or the flags
        if (const qsizetype at = entry + (rng() % 2 ? 0 : 15); at < m.bytes.size())
            m.bytes[at] = char(rng());
        break;
    default: {
        const qsizetype at = entry + fields[pick(rng, 5)];
        m.put16(at, nudge(rng, m.get16(at)));
        break;
    }
    }
}

void damageUsageMap(test::MdbImage& m, Rng& rng, const QString& table) {
    if (rng() % 3 == 0) { // the definition's reference to its map
        const qsizetype at =
            qsizetype(m.tdefPage(table)) * test::MdbImage::kPage + 55 + pick(rng, 4);
        m.flip(at, pick(rng, 8));
        return;
    }
    const qsizetype row = m.usageMapRow(table);
    const qsizetype at = row + pick(rng, 24);
    if (at < m.bytes.size())
        m.flip(at, pick(rng, 8));
}

void damageRows(test::MdbImage& m, Rng& rng, const QString& table, bool offsets) {
    const std::vector<int> pages = m.dataPages(table);
    if (pages.empty() || rng() % 5 == 0) { // the row count of the definition
        const qsizetype at = qsizetype(m.tdefPage(table)) * test::MdbImage::kPage + 16;
        m.put32(at, nudge(rng, m.get32(at)));
        return;
    }
    const int page = pages[size_t(pick(rng, int(pages.size())))];
    const int rows = int(m.get16(test::MdbImage::rowCountAt(page)));
    if (!offsets || rows == 0) {
        m.put16(test::MdbImage::rowCountAt(page), nudge(rng, quint32(rows)));
        return;
    }
    const qsizetype at = test::MdbImage::rowOffsetAt(page, pick(rng, rows));
    const quint32 v = m.get16(at);
    switch (rng() % 3) {
    case 0: // the deleted or overflow flag
        m.put16(at, v ^ (rng() % 2 ? 0x8000 : 0x4000));
        break;
    case 1: // moved a little
        m.put16(at, (v & 0xe000) | ((v + quint32(pick(rng, 64)) - 32) & 0x1fff));
        break;
    default:
        m.put16(at, nudge(rng, v));
        break;
    }
}

void swapPages(test::MdbImage& m, Rng& rng, const std::vector<int>& tdefs) {
    const int n = m.pages();
    int a = 1 + pick(rng, n - 1), b = 1 + pick(rng, n - 1);
    if (rng() % 2 && tdefs.size() > 1) { // one table's definition and another's
        a = tdefs[size_t(pick(rng, int(tdefs.size())))];
        b = tdefs[size_t(pick(rng, int(tdefs.size())))];
    }
    if (rng() % 2) {
        m.copyPage(a, b);
    } else {
        const QByteArray pa =
            m.bytes.mid(qsizetype(a) * test::MdbImage::kPage, test::MdbImage::kPage);
        m.copyPage(b, a);
        m.bytes.replace(qsizetype(b) * test::MdbImage::kPage, test::MdbImage::kPage, pa);
    }
}

// The damaged file of case `rng`, and what was done, for the log.
QByteArray mutate(const Fixture& f, Rng& rng, QString& what) {
    test::MdbImage m = f.image;
    std::vector<int> tdefs;
    for (const QString& t : m.tables())
        tdefs.push_back(m.tdefPage(t));
    QStringList done;
    for (int e = 0, n = 1 + pick(rng, 2); e < n; ++e) {
        const QString table = kTables[pick(rng, int(kTables.size()))];
        switch (rng() % 7) {
        case 0:
            flipBits(m, rng, tdefs);
            done << "bits";
            break;
        case 1:
            damageDefinition(m, rng, table);
            done << "definition " + table;
            break;
        case 2:
            damageUsageMap(m, rng, table);
            done << "usage map " + table;
            break;
        case 3:
            damageRows(m, rng, table, true);
            done << "row offset " + table;
            break;
        case 4:
            damageRows(m, rng, table, false);
            done << "row count " + table;
            break;
        case 5:
            m.bytes.truncate(rng() % 2 ? qsizetype(pick(rng, m.pages())) * test::MdbImage::kPage
                                       : pick(rng, int(m.bytes.size())));
            done << "truncated";
            e = n; // the damage stays the last
            break;
        default:
            swapPages(m, rng, tdefs);
            done << "pages";
            break;
        }
        if (m.bytes.size() < 3 * test::MdbImage::kPage)
            break;
    }
    what = done.join(", ");
    return m.bytes;
}

// Every row of every table of two migrated files, compared value by value; a
// password compares by the old one verifying against it. "" when equal.
QString difference(const Fixture& f, const QString& migrated) {
    auto a = Connection::open(f.migrated, "fuzz-base");
    auto b = Connection::open(migrated, "fuzz-case");
    for (const QString& t : kTables) {
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(t);
        QSqlQuery qa(a->database()), qb(b->database());
        if (!qa.exec(sql) || !qb.exec(sql))
            return t + ": unreadable";
        int row = 0;
        while (true) {
            const bool na = qa.next(), nb = qb.next();
            if (na != nb)
                return QStringLiteral("%1: row count differs after %2 rows").arg(t).arg(row);
            if (!na)
                break;
            ++row;
            const QSqlRecord r = qa.record();
            for (int c = 0; c < r.count(); ++c) {
                const QVariant va = qa.value(c), vb = qb.value(c);
                if (t == "yh" && r.fieldName(c) == "password") {
                    const QString plain = f.passwords.at(qa.value(0).toString());
                    if (plain.isEmpty() ? vb.toString() != va.toString()
                                        : !Passwords::verify(plain, vb.toString()))
                        return "yh: password of " + qa.value(0).toString();
                } else if (va != vb || va.isNull() != vb.isNull()) {
                    return QStringLiteral("%1 row %2 column %3: %4 / %5")
                        .arg(t)
                        .arg(row)
                        .arg(r.fieldName(c), va.toString(), vb.toString());
                }
            }
        }
    }
    // new indicators never take an id a row holds or names
    QSqlQuery q(b->database());
    if (!q.exec("SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'data'), 0) >= "
                "max(coalesce((SELECT max(ID) FROM data), 0), coalesce((SELECT max([2]) FROM "
                "data1), 0), coalesce((SELECT max([8]) FROM data), 0))") ||
        !q.next() || !q.value(0).toBool())
        return QStringLiteral("data: id sequence below an id in use");
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int cases = 1000;
    unsigned seed = std::random_device{}();
    QString keep;
    bool trace = false;
    const QStringList args = app.arguments().mid(1);
    for (int k = 0; k < args.size(); ++k) {
        if (args[k] == "--cases" && k + 1 < args.size())
            cases = args[++k].toInt();
        else if (args[k] == "--seed" && k + 1 < args.size())
            seed = args[++k].toUInt();
        else if (args[k] == "--keep" && k + 1 < args.size())
            keep = args[++k];
        else if (args[k] == "--trace")
            trace = true;
        else {
            std::fprintf(stderr, "usage: fuzz_mdb [--cases N] [--seed S] [--keep DIR] [--trace]\n");
            return 2;
        }
    }
    std::printf("fuzz_mdb --seed %u --cases %d\n", seed, cases);
    std::fflush(stdout);

    QTemporaryDir work;
    const QString baseDir = work.filePath("base");
    QDir().mkpath(baseDir);
    std::vector<Fixture> fixtures;
    for (const QString& name : {QStringLiteral("2010年指标.mdb"), QStringLiteral("data.mdb")}) {
        const QString path = test::legacyFixtureDir() + "/" + name;
        const legacy::FileOutcome base = legacy::migrateFile(path, baseDir);
        if (base.status != legacy::FileOutcome::Migrated) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(base.message));
            return 1;
        }
        Fixture f{name, test::MdbImage(path), base.target, {}};
        auto db = legacy::openMdb(path);
        auto yh = db->table("yh");
        std::vector<legacy::LegacyValue> row;
        while (yh->next(row))
            f.passwords[row[0].text] = row[1].text;
        fixtures.push_back(std::move(f));
    }

    int equal = 0, refused = 0, faults = 0;
    for (int k = 0; k < cases; ++k) {
        Rng rng(seed + unsigned(k));
        // the ledger most of the time: hashing data.mdb's passwords is slow
        const Fixture& f = fixtures[rng() % 4 == 0 ? 1 : 0];
        QString what;
        const QByteArray bytes = mutate(f, rng, what);
        const QString from = work.filePath(QStringLiteral("from%1").arg(k));
        const QString to = work.filePath(QStringLiteral("to%1").arg(k));
        QDir().mkpath(from);
        QDir().mkpath(to);
        const QString source = QDir(from).filePath(f.name);
        if (trace)
            std::printf("case %d: %s\n", k, qPrintable(what)), std::fflush(stdout);
        test::writeFile(source, bytes);
        const legacy::FileOutcome out = legacy::migrateFile(source, to);
        QString fault;
        if (test::fileBytes(source) != bytes)
            fault = QStringLiteral("the old file changed");
        else if (out.status == legacy::FileOutcome::Migrated)
            fault = difference(f, out.target);
        else if (!test::entryNames(to).isEmpty())
            fault = QStringLiteral("refused, but left %1").arg(test::entryNames(to).join(' '));
        if (fault.isEmpty())
            ++(out.status == legacy::FileOutcome::Migrated ? equal : refused);
        if (!fault.isEmpty()) {
            ++faults;
            std::printf("FAULT case %d (--seed %u --cases 1) %s [%s]: %s\n", k, seed + unsigned(k),
                        qPrintable(f.name), qPrintable(what), qPrintable(fault));
            if (!keep.isEmpty()) {
                QDir().mkpath(keep);
                QFile::copy(source,
                            QDir(keep).filePath(QStringLiteral("case%1-%2").arg(k).arg(f.name)));
            }
        }
        QDir(from).removeRecursively();
        QDir(to).removeRecursively();
    }
    std::printf("%d cases: %d migrated equal, %d refused whole, %d faults\n", cases, equal, refused,
                faults);
    return faults == 0 ? 0 : 1;
}
