/*
 * Support code for the Qt tests, which drives windows and grids, builds small ledger databases,
 * reads results back as texts and handles files directly. A ledger test goes from freshLedger
 * through makeLedger to an open Connection, adds rows made by indicatorRow with addIndicator, and
 * looks at the outcome with rowCount or the grid readers. execRaw and BackgroundWriter take a path
 * instead and open a connection of their own, so they can work beside the test's connection.
 * Failures come back as false, -1 or an error text, which the calling test has to check.
 */
#include "support/TestSupport.h"

#include "core/db/file/DatabaseFiles.h"
#include "gui/grid/GridControl.h"
#include "gui/startup/LoginWindow.h"

#include "core/db/OperationLog.h"
#include "core/db/ValueText.h"
#include <QComboBox>
#include <QLineEdit>

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace velmora::test {

bool answerLogin(QDialog& dialog, const QString& ledger, const QString& user,
                 const QString& password) {
    auto* login = qobject_cast<LoginWindow*>(&dialog);
    if (!login)
        return false;
    // The units are found by object name, and findChild gives null for a name the window lacks, so
    // a unit renamed in the window must be renamed here too.
    login->findChild<QComboBox*>(QStringLiteral("组合框2"))->setCurrentText(ledger);
    login->findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentText(user);
    login->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(password);
    login->login();
    return true;
}

void doubleClickCell(GridControl& grid, int row, int column) {
    using Area = GridControl::Area;
    const bool headerRow = row < grid.headerRows();
    const bool fixedColumn = column < grid.fixedColumns();
    // The grid is shown by four views that split it at the header rows and the fixed columns. With
    // 2 header rows and 1 fixed column, cell (0, 0) lies in Corner, (0, 3) in HeaderRows, (5, 0)
    // in FixedColumns and (5, 3) in Body.
    const Area area = headerRow ? (fixedColumn ? Area::Corner : Area::HeaderRows)
                                : (fixedColumn ? Area::FixedColumns : Area::Body);
    QTableView* view = grid.view(area);
    QWidget* port = view->viewport();
    // visualRect answers in viewport coordinates, so the events below go to the viewport and not
    // to the view around it.
    const QPoint at = view->visualRect(grid.model()->index(row, column)).center();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at);
}

qreal runScale() {
    bool ok = false;
    const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    // A text that is no number leaves ok false, and zero or a negative factor is turned down as
    // well, so the result can be used as a multiplier.
    return ok && scale > 0 ? scale : 1.0;
}

void addWindowSizes() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("scale");
    // Any other scale, such as 1.5, gets the two columns and no rows.
    if (runScale() == 1.0) {
        QTest::newRow("design") << QSize(1100, 660) << 1.0;
        QTest::newRow("maximised") << QSize(1920, 1080) << 1.0;
    } else if (runScale() == 2.0) {
        QTest::newRow("maximised at 2x") << QSize(960, 540) << 2.0;
    }
}

QString saveRender(QWidget& window, const QString& stem, qreal scale) {
    if (window.devicePixelRatio() != scale)
        return QStringLiteral("device pixel ratio %1, not %2")
            .arg(window.devicePixelRatio())
            .arg(scale);
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("%1-%2x%3@%4x.png")
                                           .arg(stem)
                                           .arg(window.width())
                                           .arg(window.height())
                                           .arg(scale));
    if (!window.grab().save(path))
        return QStringLiteral("cannot write ") + path;
    // The size is read back from the file, so an unreadable picture (0 x 0) fails here too. 960 x
    // 540 at scale 2 must give 1920 x 1080 pixels.
    const QSize pixels = QImage(path).size();
    if (pixels != window.size() * scale)
        return QStringLiteral("%1 is %2x%3 pixels, not the window's size times %4")
            .arg(path)
            .arg(pixels.width())
            .arg(pixels.height())
            .arg(scale);
    return QString();
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QStringList entryNames(const QString& dir) {
    // QDir::System adds what Unix listings otherwise leave out, such as broken links and sockets.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

bool obeyFilePermissions() {
#ifdef Q_OS_LINUX
    // CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH let root write anywhere; they
    // go from the effective and the permitted set, so that access() (which
    // judges by the permitted set for root) agrees with open().
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the capability sets into two 32-bit halves. Both capabilities dropped here
    // have numbers below 32, so the first half is the one to change, but the kernel reads and
    // writes both.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
        const unsigned mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        data[0].effective &= mask;
        data[0].permitted &= mask;
        data[0].inheritable &= mask;
        syscall(SYS_capset, &header, data);
    }
#endif
    // The answer comes from a real attempt to create a file, not from the calls above, so a
    // refused capset shows up as false here.
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    // The execute bit stays, so the folder can still be entered and a refusal is due to the
    // missing write permission alone.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile probe(QDir(locked).filePath(QStringLiteral("probe")));
    const bool refused = !probe.open(QIODevice::WriteOnly);
    // Write permission is given back so that QTemporaryDir can remove the folder, and the probe
    // file if it was made, on return.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return refused;
}

std::unique_ptr<Connection> makeLedger(const QString& dir, const QString& name) {
    const QString path = DatabaseFiles::createLedger(dir, name);
    return Connection::open(path, QStringLiteral("test"));
}

bool freshLedger(std::unique_ptr<QTemporaryDir>& dir, std::unique_ptr<Connection>& db) {
    // Assigning dir deletes the directory it held before, so an earlier ledger has to be closed
    // first, as closeLedger() does by resetting the connection before the directory.
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return false;
    db = makeLedger(dir->path());
    return true;
}

Fields indicatorRow(const QString& unit, double total, double allocated, double parent,
                    const Fields& extra) {
    // Column 7 is worked out from the arguments: a total of 300 with 100 allocated leaves 200. It
    // is not worked out again after `extra` is applied, so an extra for 5 or 6 must bring its own
    // 7.
    Fields row{{QStringLiteral("a"), unit},
               {QStringLiteral("b"), QStringLiteral("项目") + unit},
               {QStringLiteral("c"), QStringLiteral("本级安排")},
               {QStringLiteral("d"), QStringLiteral("小学教育")},
               {QStringLiteral("i"), QStringLiteral("2050202")},
               {QStringLiteral("h"), QStringLiteral("专项业务费")},
               {QStringLiteral("5"), total},
               {QStringLiteral("6"), allocated},
               {QStringLiteral("7"), total - allocated},
               {QStringLiteral("8"), parent},
               {QStringLiteral("day1"), QStringLiteral("2026-01-05 00:00:00")}};
    for (const auto& [column, value] : extra) {
        // A column that is already there is changed in place, so no column is named twice in the
        // insert.
        auto same = [&](const auto& field) { return field.first == column; };
        if (auto at = std::find_if(row.begin(), row.end(), same); at != row.end())
            at->second = value;
        else
            row.emplace_back(column, value);
    }
    return row;
}

QStringList gridColumn(const GridControl& grid, int column, int firstRow) {
    QStringList out;
    for (int r = firstRow; r < grid.rowCount(); ++r)
        out << grid.cellText(r, column);
    return out;
}

int gridRowOf(const GridControl& grid, int column, const QString& text, int firstRow) {
    for (int r = firstRow; r < grid.rowCount(); ++r)
        if (grid.cellText(r, column) == text)
            return r;
    return -1;
}

QStringList rowsColumn(const std::vector<QString>& cells, int columns, int column) {
    QStringList out;
    // An incomplete last row is left out: 7 cells at 3 columns give the rows starting at 0 and 3.
    // `columns` is also the step, so it must be above 0.
    for (size_t r = 0; r + size_t(columns) <= cells.size(); r += size_t(columns))
        out << cells[r + size_t(column)];
    return out;
}

qint64 addIndicator(Connection& c, const Fields& fields) {
    return c.insert(QStringLiteral("data"), fields);
}

int rowCount(Connection& c, const QString& table) {
    // A table name cannot be bound as a parameter, so it is put into the SQL text as it stands.
    RecordSet rs = c.query(QStringLiteral("select count(*) from %1").arg(table));
    return rs.next() ? rs.value(0).toInt() : -1;
}

void rehashLog(Connection& c) {
    RecordSet head = c.query("select start_id from rz_chain_head where k = 1");
    const qint64 start = head.next() ? head.value(0).toLongLong() : 1;
    struct Row {
        qint64 id;
        std::optional<QString> user, when, text;
    };
    // Keeps a NULL apart from a text, since chainHash is given a null pointer for the one and the
    // text for the other. Dates go through storedDateTime because the hash depends on the exact
    // characters.
    const auto textOf = [](const QVariant& v) -> std::optional<QString> {
        if (v.isNull())
            return std::nullopt;
        if (v.typeId() == QMetaType::QDateTime)
            return storedDateTime(v.toDateTime());
        return v.toString();
    };
    std::vector<Row> rows;
    RecordSet rs =
        c.query("select id, username, day1, bz from rz where id >= ? order by id", {start});
    while (rs.next())
        rows.push_back({rs.value(0).toLongLong(), textOf(rs.value(1)), textOf(rs.value(2)),
                        textOf(rs.value(3))});
    const auto ptr = [](const std::optional<QString>& t) { return t ? &*t : nullptr; };
    // The old chain's removal, the new rows and the head belong to one transaction, so that they
    // change together.
    Transaction t(c);
    c.exec("delete from rz_chain");
    QString prev = "";
    // With no records left the head points just before the start: a start of 5 gives last_id 4.
    qint64 last = start - 1;
    for (const Row& r : rows) {
        // Each hash takes in the one before it, so the records must come in id order. For ids 5, 7
        // and 8, the row of 7 stores the hash of 5 as prev, and the head ends with last_id 8 and
        // its hash.
        const QString hash =
            OperationLog::chainHash(r.id, ptr(r.user), ptr(r.when), ptr(r.text), prev);
        c.exec("insert into rz_chain (id, prev, hash) values (?, ?, ?)", {r.id, prev, hash});
        prev = hash;
        last = r.id;
    }
    c.exec("update rz_chain_head set last_id = ?, hash = ? where k = 1", {last, prev});
    t.commit();
}

QString execRaw(const QString& path, const QStringList& statements) {
    // Qt keeps connections under global names, so each call takes a new number, also when threads
    // call at once.
    static QAtomicInt counter;
    const QString name = QStringLiteral("raw#%1").arg(counter.fetchAndAddRelaxed(1));
    QString error;
    {
        // The inner block ends the life of the database handle and the query before
        // removeDatabase, which needs the connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            for (const QString& sql : statements) {
                // The first failure ends the run, but what earlier statements committed stays in
                // the file.
                if (!q.exec(sql)) {
                    error = q.lastError().text() + QStringLiteral(" (") + sql + QLatin1Char(')');
                    break;
                }
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

BackgroundWriter::BackgroundWriter(const QString& path) {
    m_thread = std::thread([this, path] {
        try {
            // The connection is opened inside the thread because a Qt SQL connection belongs to
            // the thread that made it.
            auto c = Connection::open(path, QStringLiteral("writer"));
            const QString text(200, u'写');
            // The stop flag is looked at between batches, so a batch that has begun is finished
            // first.
            while (!m_stop) {
                Transaction t(*c);
                for (int i = 0; i < kBatch; ++i)
                    addIndicator(*c, {{"a", text}, {"b", text}, {"c", text}, {"1", i * 0.5}});
                OperationLog::write(*c, QStringLiteral("writer"), QStringLiteral("batch"),
                                    QDateTime::currentDateTime());
                t.commit();
                // Counted after the commit, so a reader never sees rows counted that are not yet
                // in the file.
                m_rows += kBatch;
            }
        } catch (const DbError& e) {
            m_error = e.message();
            m_failed = true;
        }
    });
}

BackgroundWriter::~BackgroundWriter() {
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here if no test did it.
    stop();
}

QString BackgroundWriter::stop() {
    m_stop = true;
    // The join makes reading m_error free of races. A second call skips it and returns the same
    // text.
    if (m_thread.joinable())
        m_thread.join();
    return m_error;
}

} // namespace velmora::test
