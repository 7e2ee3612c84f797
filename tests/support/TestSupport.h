#pragma once

#include "core/db/Connection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>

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

// Inserts one indicator row with the given fields and returns its id.
qint64 addIndicator(Connection& c, const Fields& fields);

// Number of rows of `table`.
int rowCount(Connection& c, const QString& table);

// Runs statements on `path` through a plain SQLite connection of its own,
// bypassing every check of the data layer (for building odd files). Returns
// the first error, or "" when all ran.
QString execRaw(const QString& path, const QStringList& statements);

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
