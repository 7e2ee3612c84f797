#pragma once

#include "core/db/Connection.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "support/ScriptedDialogs.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QWidget>

class QDialog;

namespace velmora {
class GridControl;
}

namespace velmora::test {

// A unit of a window, found by its name.
template <typename T> T* unit(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromUtf8(name));
}

// When `dialog` is the login window: chooses the ledger and the user, types
// the password and presses the login button. Returns whether it was one.
bool answerLogin(QDialog& dialog, const QString& ledger, const QString& user,
                 const QString& password);

// A double-click on a cell of a shown grid as the mouse gives it (press,
// release, double-click, release) on the view that shows the cell.
void doubleClickCell(GridControl& grid, int row, int column);

// The device pixel ratio the test program was started for: QT_SCALE_FACTOR,
// 1 when it is not set. Rows for 2x are only made in a run at 2x (ctest runs
// those test functions again as NAME_2x with QT_SCALE_FACTOR=2).
qreal runScale();

// The window sizes a render test looks at (a QSize column "size" in logical
// pixels and a qreal column "scale"): at 1x the design size and maximised on
// a 1920 x 1080 screen; at 2x that screen maximised (960 x 540 logical).
void addWindowSizes();

// Saves a picture of `window` as "<stem>-WxH@Sx.png" beside the test
// program, for a person to look at. Returns what is wrong ("" when nothing
// is): the window's device pixel ratio is not `scale`, the file cannot be
// written, or its pixels are not the window's size times `scale`.
QString saveRender(QWidget& window, const QString& stem, qreal scale);

// Bytes of a file, for byte-identical checks.
QByteArray fileBytes(const QString& path);

// Replaces the file at `path` with `bytes`; false when it cannot be written.
bool writeFile(const QString& path, const QByteArray& bytes);

// Names of every entry of `dir` (hidden ones too), sorted.
QStringList entryNames(const QString& dir);

// Makes file permissions bind this process even when it runs as root (drops
// the capabilities that override them, for good: the rest of the test
// program runs without them). Returns whether a folder without write
// permission now refuses new files.
bool obeyFilePermissions();

// A fresh empty ledger database in `dir`, opened.
std::unique_ptr<Connection> makeLedger(const QString& dir, const QString& name = "ledger");

// A fresh temporary directory with an empty ledger in it, opened; false when
// the directory cannot be made.
bool freshLedger(std::unique_ptr<QTemporaryDir>& dir, std::unique_ptr<Connection>& db);

// Inserts one indicator row with the given fields and returns its id.
qint64 addIndicator(Connection& c, const Fields& fields);

// An indicator row of table data for small ledgers: unit `unit`, project
// "项目" + unit, source "本级安排", classification 2050202 "小学教育", economic
// class "专项业务费", entered 2026-01-05; [5] `total`, [6] `allocated`, [7]
// the rest, [8] `parent`. Each of `extra` replaces the field of its column
// or is added after them.
Fields indicatorRow(const QString& unit, double total, double allocated, double parent,
                    const Fields& extra = {});

// The texts of one column of a grid, from row `firstRow` down.
QStringList gridColumn(const GridControl& grid, int column, int firstRow);
// The first row from `firstRow` down whose cell in `column` is `text`; -1
// when none is.
int gridRowOf(const GridControl& grid, int column, const QString& text, int firstRow);
// One column of grid texts read row-major, `columns` cells a row.
QStringList rowsColumn(const std::vector<QString>& cells, int columns, int column);

// Number of rows of `table`.
int rowCount(Connection& c, const QString& table);

// Runs statements on `path` through a plain SQLite connection of its own,
// bypassing every check of the data layer (for building odd files). Returns
// the first error, or "" when all ran.
QString execRaw(const QString& path, const QStringList& statements);

// Hashes the operation log's chain again from its first chained record, as
// someone with the owner's rights could after rewriting the log: every
// rz_chain row and the head are made anew from the records as they now are,
// with the program's own hash (OperationLog::chainHash).
void rehashLog(Connection& c);

// The state of a test on one ledger in a temporary directory: each test's
// init() opens it, cleanup() lets it go.
class LedgerTestCase : public QObject {
protected:
    bool openLedger() { return freshLedger(m_dir, m_db); }
    void closeLedger() {
        m_db.reset();
        m_dir.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Connection> m_db;
};

// The state of a window test: a temporary program directory with the process
// state on it, the dialogs answered from a script, a clock standing at `now`.
class WindowTestCase : public QObject {
protected:
    explicit WindowTestCase(const QDateTime& now = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)))
        : m_clock(now) {}

    // A fresh directory and state, the dialog script emptied (each test's init()).
    void freshProgram() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_state = std::make_unique<AppState>();
        m_state->programDirectory = m_dir->path();
        m_dialogs = ScriptedDialogs();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppState> m_state;
    ScriptedDialogs m_dialogs;
    FixedClock m_clock;
};

// Writes batches of indicator rows, each batch with one log record and in one
// transaction, on its own thread and connection until stopped.
class BackgroundWriter {
public:
    static constexpr int kBatch = 20;
    explicit BackgroundWriter(const QString& path);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    int rowsWritten() const { return m_rows; }
    bool failed() const { return m_failed; }
    // Stops and waits for the thread; the writer's error, "" when none.
    QString stop();

private:
    std::atomic_bool m_stop{false};
    std::atomic_bool m_failed{false};
    std::atomic_int m_rows{0};
    QString m_error; // written by the thread before m_failed
    std::thread m_thread;
};

} // namespace velmora::test
