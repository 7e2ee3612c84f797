#pragma once

#include "core/db/LedgerColumns.h"

#include "core/db/Statement.h"

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class Connection;

// The report's scratch rows in data_temp.
namespace ScratchTable {

// Empties data_temp once: when `cleared` is false and a connection is open,
// deletes every row and sets the flag. Returns whether it ran the delete.
bool cleanup(std::atomic_bool& cleared, Connection* connection);

// Whether this program fills the scratch rows itself on `connection`: not on
// a ledger it only reads, nor on a server ledger, whose scratch table every
// clerk shares (the report then takes the rows as they would come back).
bool fillsOwnRows(const Connection& connection);

// The text columns a to q of one scratch row: the ledger grid's columns from
// the unit to the classification code, in order.
inline constexpr int kTexts = LedgerColumns::scratchCount(LedgerColumns::kLedger);
using Row = std::array<QString, kTexts>;

// The ids one fill wrote (ids are never reused, so a fill's rows are told
// apart from those of any other fill by their ids).
struct Fill {
    qint64 first = 0;
    qint64 last = -1;
    int rows() const { return int(last - first + 1); }
};

// Writes `rows` scratch rows in one transaction, row r from `rowAt(r, row)`.
// data_temp holds whole texts: a file whose data_temp still has the width
// limits of the other tables has it rebuilt first (it only ever holds the
// rows of a report in progress). DbError on failure, and nothing is written.
Fill fill(Connection& connection, int rows, const std::function<void(int, Row&)>& rowAt);

// The rows of one fill in the order written.
Statement rowsOf(const Fill& fill);

// Deletes the rows of one fill; returns how many.
int clear(Connection& connection, const Fill& fill);

} // namespace ScratchTable

// Empties the rows of each fill on a short-lived worker thread with a
// connection of its own, once the report has read them. `cleared` (the
// AppState flag) is false from the start of a fill until its rows are gone,
// and is never set by the clean-up of an earlier fill while a later one is
// still in data_temp.
class ScratchCleaner {
public:
    explicit ScratchCleaner(std::atomic_bool& cleared) : m_cleared(cleared) {}
    ~ScratchCleaner(); // waits for the clean-ups still running
    ScratchCleaner(const ScratchCleaner&) = delete;
    ScratchCleaner& operator=(const ScratchCleaner&) = delete;

    // Called before a fill: the flag goes false. Returns the fill's number.
    int beginFill();
    // Starts the clean-up of `fill` (number `generation`) on `databasePath`.
    void cleanLater(const QString& databasePath, const ScratchTable::Fill& fill, int generation);
    // Waits for every clean-up started so far.
    void wait();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic_bool> done;
    };
    void reap(bool all);

    std::atomic_bool& m_cleared;
    std::mutex m_mutex;
    int m_generation = 0;
    std::vector<Worker> m_workers;
};

} // namespace velmora
