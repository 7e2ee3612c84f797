#pragma once

#include "core/db/DbError.h"
#include "core/db/ValueText.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace velmora::legacy {

// A file of the old program that cannot be read, with a message fit for the
// user (it names the file, and the table and row where it knows them).
class LegacyError : public DbError {
public:
    using DbError::DbError;
};

// The kinds of value an old table holds, as far as this program keeps them.
enum class ValueKind { Null, Text, Number, DateTime };

// One cell. Numbers are the stored doubles, bit for bit; a date-time is kept
// as its text "YYYY-MM-DD HH:MM:SS" (the old files store local time).
struct LegacyValue {
    ValueKind kind = ValueKind::Null;
    StoredNumber number;
    QString text;

    bool isNull() const { return kind == ValueKind::Null; }
};

struct LegacyColumn {
    QString name;
    ValueKind kind = ValueKind::Text; // Null: a type this program cannot keep
    QString typeName;                 // the file's own type, for messages
    int textSize = 0;                 // characters for a text column, 0 for memo and others
};

// The rows of one table, read forwards once.
class LegacyTable {
public:
    virtual ~LegacyTable() = default;
    virtual const QString& name() const = 0;
    virtual const std::vector<LegacyColumn>& columns() const = 0;
    // The row count the file records for the table; the reader checks at the
    // end that it read exactly as many.
    virtual qint64 recordedRows() const = 0;
    // The last value the table's AutoNumber handed out as the file records it
    // (it can lie above the highest id left when the newest rows were deleted);
    // 0 when unknown.
    virtual qint64 lastAutoNumber() const = 0;
    // The next row into `row` (one value per column); false at the end.
    // Throws LegacyError when the file is damaged.
    virtual bool next(std::vector<LegacyValue>& row) = 0;
};

// An old database file, opened read-only.
class LegacyDatabase {
public:
    virtual ~LegacyDatabase() = default;
    virtual QStringList tableNames() const = 0;
    // Throws LegacyError when the table is missing or unreadable.
    virtual std::unique_ptr<LegacyTable> table(const QString& name) = 0;
};

// Opens an Access (Jet 3 or Jet 4) file through mdbtools, read-only. A file
// that is not an Access database, is truncated, or whose catalogue cannot be
// read gives LegacyError with the reason.
std::unique_ptr<LegacyDatabase> openMdb(const QString& path);

} // namespace velmora::legacy
