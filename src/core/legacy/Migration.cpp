/*
 * Copies the tables of an old Access .mdb file into a newly created database file, and refuses the
 * whole file when something does not fit. migrateFile opens the source and hands it to
 * migrateDatabase, which first matches the old columns to the new schema as a TablePlan per table
 * and then lets a Writer copy the rows inside createDatabaseFile. While writing, the Writer
 * collects ids, references and user names, and checks them against each other once the tables have
 * been read. A Refusal carries the reason out of any depth, and it ends up in the message of a
 * FileOutcome. The user store has to be migrated before the other files, because their log users
 * are looked up in it.
 */
#include "core/legacy/Migration.h"

#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/DbError.h"
#include "core/db/LegacyStore.h"
#include "core/db/Schema.h"
#include "core/db/UserStore.h"
#include "core/users/Passwords.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora::legacy {

namespace {

// The tables every old file holds (data_temp only held the report's scratch
// rows for a moment; the new file gets it empty).
const QStringList& migratedTables() {
    // Plans are built and tables are written in this order. rz comes before yh, so the users named
    // in the log can be compared with the file's own users only after both tables are read.
    static const QStringList t{QStringLiteral("data"), QStringLiteral("data1"),
                               QStringLiteral("rz"), QStringLiteral("yh")};
    return t;
}

// What the new schema keeps in a column.
ValueKind targetKind(const QString& table, const QString& column) {
    // The rules are tried from top to bottom. In data, column 8 starts with a digit and becomes a
    // Number, while a name starting with "day" becomes a DateTime. In rz and yh the digit rule is
    // switched off, so apart from the id and the day columns everything there is Text.
    if (column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
        return ValueKind::Number;
    if (column.startsWith(QLatin1String("day")))
        return ValueKind::DateTime;
    if (table != QLatin1String("rz") && table != QLatin1String("yh") && column[0].isDigit())
        return ValueKind::Number;
    return ValueKind::Text;
}

QString kindName(ValueKind k) {
    switch (k) {
    case ValueKind::Number:
        return QStringLiteral("数字");
    case ValueKind::DateTime:
        return QStringLiteral("日期/时间");
    case ValueKind::Text:
        return QStringLiteral("文本");
    case ValueKind::Null:
        // Null is a kind of value and not of column, so it shares the text for an unsupported type
        // below.
        break;
    }
    return QStringLiteral("不支持的类型");
}

// A refusal of one file, with the place it concerns. A std::exception, so the
// creation of the new file rolls back and removes it.
struct Refusal : std::runtime_error {
    // what() holds just the fixed word "refused". Whoever catches a Refusal has to read `message`
    // to get the reason shown to the user.
    explicit Refusal(const QString& why) : std::runtime_error("refused"), message(why) {}
    QString message;
};

// One old table matched to the columns of the new one.
struct TablePlan {
    QString table;
    std::unique_ptr<LegacyTable> source;
    // `from`, `limit` and `kind` run parallel to this list: index k means the same new column in
    // all four.
    QStringList columns;    // the new table's columns, in order
    std::vector<int> from;  // per new column: the old column's position, -1 when absent
    std::vector<int> limit; // per new column: its width limit, 0 for none
    std::vector<ValueKind> kind;
    int idColumn = -1;       // position of the id in `columns`
    int passwordColumn = -1; // position of yh.password
};

// Compares both table definitions before a row is read. It throws a Refusal for a new column
// without an old one, for a differing kind, for a memo where a short text is expected, and for an
// old column without a place in the new schema. A plan that is returned therefore has a source
// position for each new column.
TablePlan plan(LegacyDatabase& db, const QString& table) {
    TablePlan p;
    p.table = table;
    p.source = db.table(table);
    p.columns = schema::columns(table);
    const auto& old = p.source->columns();
    std::vector<bool> used(old.size(), false);
    for (int k = 0; k < p.columns.size(); ++k) {
        const QString& c = p.columns[k];
        int found = -1;
        // The first old column whose name matches without regard to case wins. A second one
        // differing only in case stays unmarked in `used` and is refused by the last loop.
        for (size_t j = 0; j < old.size() && found < 0; ++j)
            if (old[j].name.compare(c, Qt::CaseInsensitive) == 0)
                found = int(j);
        p.from.push_back(found);
        p.limit.push_back(schema::columnLimit(table, c));
        p.kind.push_back(targetKind(table, c));
        if (c.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            p.idColumn = k;
        if (table == QLatin1String("yh") && c == QLatin1String("password"))
            p.passwordColumn = k;
        if (found < 0)
            throw Refusal{QStringLiteral("表 %1：缺少列 %2，文件可能已损坏"
                                         "（可先用 Access 的“压缩和修复数据库”修复）。")
                              .arg(table, c)};
        used[size_t(found)] = true;
        const LegacyColumn& oc = old[size_t(found)];
        if (oc.kind != p.kind.back())
            throw Refusal{QStringLiteral("表 %1，列 %2：旧文件中是%3，新格式要求%4。")
                              .arg(table, c, oc.typeName, kindName(p.kind.back()))};
        // a short text column of the old program is never a memo: a memo in
        // its place is another table's definition
        if (oc.kind == ValueKind::Text && oc.textSize == 0 && p.limit.back() > 0)
            throw Refusal{
                QStringLiteral("表 %1，列 %2：旧文件中是%3，应为不超过 %4 个字的文本，"
                               "表定义可能已损坏（可先用 Access 的“压缩和修复数据库”修复）。")
                    .arg(table, c, oc.typeName)
                    .arg(p.limit.back())};
    }
    // An old column nobody claimed would lose its data silently, so it refuses the file even if
    // the column is empty.
    for (size_t j = 0; j < old.size(); ++j)
        if (!used[j])
            throw Refusal{QStringLiteral("表 %1，列 %2：新格式没有这一列，其中的数据无处保存。")
                              .arg(table, old[j].name)};
    return p;
}

// The length SQLite's length() gives: characters, not UTF-16 units.
qsizetype characters(const QString& s) {
    // A character outside the basic plane takes two UTF-16 units, and its low surrogate is taken
    // off again. One letter followed by one emoji has 3 units, 1 of them a low surrogate, and
    // counts as 2.
    qsizetype n = s.size();
    for (QChar c : s)
        if (c.isLowSurrogate())
            --n;
    return n;
}

// Names a row for messages. Users are named by the first new column of yh, the same one checkUser
// treats as the user name; other rows are named by their id, with 0 shown when the id is not a
// whole number.
QString rowLabel(const TablePlan& p, const std::vector<LegacyValue>& row) {
    if (p.table == QLatin1String("yh")) {
        const int u = p.from[0];
        return QStringLiteral("用户 “%1”").arg(u >= 0 ? row[size_t(u)].text : QString());
    }
    const int id = p.idColumn >= 0 ? p.from[size_t(p.idColumn)] : -1;
    if (id < 0 || row[size_t(id)].isNull())
        return QStringLiteral("无 ID 的行");
    return QStringLiteral("ID %1").arg(row[size_t(id)].number.whole().value_or(0));
}

const QString& repairHint() {
    static const QString hint =
        QStringLiteral("文件可能已损坏（可先用 Access 的“压缩和修复数据库”修复）。");
    return hint;
}

// A reference from one row to an indicator: the row's table and id, and the
// indicator's id.
struct Reference {
    QString table;
    qint64 row = 0;
    qint64 indicator = 0;
};

// What the rows say about each other, gathered while they are written and
// checked before the new file is kept.
struct Relations {
    QSet<qint64> indicators;                          // data.ID
    std::vector<Reference> references;                // data1.[2] and data.[8] above 0
    std::vector<std::pair<qint64, QString>> logUsers; // rz.id, rz.username trimmed
    QSet<QString> users;                              // yh.username of the file itself
};

class Writer {
public:
    // `plans` and `progress` are kept as references, so both must outlive the Writer.
    Writer(std::vector<TablePlan>& plans, const ProgressFn& progress, qint64 total,
           QSet<QString> knownUsers)
        : m_plans(plans), m_progress(progress), m_total(total) {
        // The set starts with the names from the user store beside the target, and gather adds
        // those of the file's own yh table. A log user found in either place causes no warning.
        m_relations.users = std::move(knownUsers);
    }

    bool cancelled = false;
    std::vector<TableCount> counts;
    QStringList warnings;

    // Meant to run once, inside the creation of the new file. The relations wait until the tables
    // are written because a data row may name a parent that comes later. The last report is
    // forced: a request to cancel at that point is ignored, as the work is already done.
    void write(QSqlDatabase& db) {
        LegacyStore::prepareBulkLoad(db);
        for (TablePlan& p : m_plans)
            writeTable(db, p);
        checkRelations();
        continueIds(db);
        report(true);
    }

private:
    void writeTable(QSqlDatabase& db, TablePlan& p) {
        // Reporting before the first row gives a chance to cancel at each table, also at one with
        // few or no rows.
        report(false);
        // The indexes are dropped for the load, and their definitions are kept here for
        // rebuildIndexes after the last row.
        const QStringList indexes = LegacyStore::dropIndexes(db, p.table);
        LegacyStore::TableWriter out(db, p.table, p.columns);
        // One buffer is refilled for each row, so nothing gathered from it may keep a pointer into
        // it.
        std::vector<LegacyValue> row;
        QSet<QString> userNames;
        qint64 rows = 0;
        qint64 highest = 0;
        while (p.source->next(row)) {
            for (int k = 0; k < p.columns.size(); ++k) {
                const int j = p.from[size_t(k)];
                // NULL stays NULL. An empty text is not NULL and goes through the branches below.
                if (j < 0 || row[size_t(j)].isNull()) {
                    out.bindNull(k);
                    continue;
                }
                // The order of the branches matters: the id is also a Number and the password is
                // also a Text, so both are taken before the general cases. A password already in
                // hash form is written unchanged instead of being hashed a second time, and the
                // width limit is not applied to passwords.
                const LegacyValue& v = row[size_t(j)];
                if (k == p.idColumn) {
                    // An id must be a whole number of at least 1, so 0, a negative value or a
                    // fraction refuses the file.
                    const auto id = v.number.whole();
                    if (!id || *id < 1)
                        throw Refusal{QStringLiteral("表 %1，%2：ID 不是正整数。")
                                          .arg(p.table, rowLabel(p, row))};
                    highest = std::max(highest, *id);
                    out.bindInteger(k, *id);
                } else if (v.kind == ValueKind::Number) {
                    out.bindNumber(k, v.number.value);
                } else if (k == p.passwordColumn) {
                    // the old value is the password; an empty one logs in
                    // nowhere and stays empty
                    out.bindText(k, v.text.isEmpty() || Passwords::isHashForm(v.text)
                                        ? v.text
                                        : Passwords::hash(v.text));
                } else {
                    // Texts and dates both arrive here and are written from their text. size() is
                    // never below the character count, so the cheap comparison settles most
                    // values. With a limit of 10, 10 units pass at once, 12 units holding two
                    // surrogate pairs are 10 characters and pass, and 11 plain letters are
                    // refused.
                    const int limit = p.limit[size_t(k)];
                    if (limit > 0 && v.text.size() > limit && characters(v.text) > limit)
                        throw Refusal{QStringLiteral("表 %1，%2，列 %3：文本有 %4 个字，"
                                                     "超过新格式的上限 %5 个字。")
                                          .arg(p.table, rowLabel(p, row), p.columns[k])
                                          .arg(characters(v.text))
                                          .arg(limit)};
                    out.bindText(k, v.text);
                }
            }
            // Users are checked before the row is inserted, so a name clash is reported in the
            // checker's own words.
            if (p.table == QLatin1String("yh"))
                checkUser(p, row, userNames);
            gather(p, row);
            out.insert();
            ++rows;
            // Counts rows across all tables, whereas `rows` starts again for each one. The mask
            // makes the report come at 256, 512, 768 and so on, which is also how often a cancel
            // is noticed within a table.
            ++m_done;
            if ((m_done & 255) == 0)
                report(false);
        }
        LegacyStore::rebuildIndexes(db, indexes);
        // ids continue after the last one the old file handed out, so an id
        // of a deleted row is never given again
        if (p.idColumn >= 0)
            m_lastIds.emplace_back(p.table, std::max(highest, p.source->lastAutoNumber()));
        counts.push_back({p.table, rows});
    }

    // The value of column `name` in `row`, or nullptr when the table has none.
    static const LegacyValue* value(const TablePlan& p, const std::vector<LegacyValue>& row,
                                    const QString& name) {
        // `name` must be spelled as in the new schema, since this lookup is case-sensitive. The
        // pointer returned leads into `row` and is good only until the next row is read.
        const qsizetype k = p.columns.indexOf(name);
        if (k < 0 || p.from[size_t(k)] < 0)
            return nullptr;
        return &row[size_t(p.from[size_t(k)])];
    }

    // An indicator id in a number column: nothing for NULL and for values
    // below 1 (top level, or an allocation tied to no indicator).
    std::optional<qint64> indicatorIn(const TablePlan& p, const std::vector<LegacyValue>& row,
                                      const QString& column) const {
        // A value of 0 or -1 yields nothing, and 12 yields 12. A value of 1 or more that is not a
        // whole number, such as 12.5, refuses the file, because it cannot name an indicator.
        const LegacyValue* v = value(p, row, column);
        if (!v || v->isNull() || v->number.value < 1)
            return std::nullopt;
        const auto id = v->number.whole();
        if (!id)
            throw Refusal{QStringLiteral("表 %1，%2，列 %3：%4 不是有效的指标 ID。%5")
                              .arg(p.table, rowLabel(p, row), column)
                              .arg(v->number.value)
                              .arg(repairHint())};
        return id;
    }

    void gather(const TablePlan& p, const std::vector<LegacyValue>& row) {
        // An id that is not a whole number is recorded as 0. That cannot satisfy a reference by
        // accident, because indicatorIn drops values below 1.
        const auto id = [&] {
            const LegacyValue* v =
                p.idColumn >= 0 ? &row[size_t(p.from[size_t(p.idColumn)])] : nullptr;
            return v ? v->number.whole().value_or(0) : 0;
        };
        // What is kept depends on the table: data supplies the known indicators and its parent
        // links, data1 the indicators it points at, rz the log users and yh the known users.
        if (p.table == QLatin1String("data")) {
            m_relations.indicators.insert(id());
            if (const auto parent = indicatorIn(p, row, QStringLiteral("8")))
                m_relations.references.push_back({p.table, id(), *parent});
        } else if (p.table == QLatin1String("data1")) {
            if (const auto indicator = indicatorIn(p, row, QStringLiteral("2")))
                m_relations.references.push_back({p.table, id(), *indicator});
        } else if (p.table == QLatin1String("rz")) {
            const LegacyValue* v = value(p, row, QStringLiteral("username"));
            m_relations.logUsers.emplace_back(id(), v ? v->text.trimmed() : QString());
        } else if (p.table == QLatin1String("yh")) {
            const LegacyValue* v = value(p, row, QStringLiteral("username"));
            if (v)
                m_relations.users.insert(v->text);
        }
    }

    // Every indicator a row refers to is in data; a row that points at a
    // missing one means rows were lost, and the file is refused. A log user
    // nobody knows is only reported.
    void checkRelations() {
        // The first reference without a target ends the migration. The wording tells a missing
        // parent in data from a missing indicator in data1.
        for (const Reference& r : m_relations.references)
            if (!m_relations.indicators.contains(r.indicator))
                throw Refusal{QStringLiteral("表 %1，ID %2：%3 %4 不在表 data 中，数据不完整。%5")
                                  .arg(r.table)
                                  .arg(r.row)
                                  .arg(r.table == QLatin1String("data")
                                           ? QStringLiteral("上级指标")
                                           : QStringLiteral("所下达的指标"))
                                  .arg(r.indicator)
                                  .arg(repairHint())};
        // Each unknown name is reported once, with the first log row that uses it. If rows 4 and 9
        // name the same unknown user, there is one warning and it mentions row 4.
        QSet<QString> reported;
        for (const auto& [row, user] : m_relations.logUsers)
            if (!m_relations.users.contains(user) && !reported.contains(user)) {
                reported.insert(user);
                warnings
                    << QStringLiteral("表 rz，ID %1：用户“%2”不在用户表中。").arg(row).arg(user);
            }
    }

    // AUTOINCREMENT continues after the highest id a row holds or refers to
    // and after the old file's last AutoNumber, so a new indicator never takes
    // an id an allocation or a sub-record already names.
    void continueIds(QSqlDatabase& db) {
        // `last` is a reference into m_lastIds, so raising it changes the stored value used below.
        // References name rows of data, which is why they count for that table alone.
        for (auto& [table, last] : m_lastIds) {
            if (table == QLatin1String("data"))
                for (const Reference& r : m_relations.references)
                    last = std::max(last, r.indicator);
            // The sequence is read back after it is set. A value that is too low raises a DbError,
            // which fails the whole file instead of letting ids be given out twice.
            LegacyStore::continueIdsAfter(db, table, last);
            if (LegacyStore::idSequence(db, table) < last)
                throw DbError(QStringLiteral("表 %1 的 ID 序列低于 %2。").arg(table).arg(last));
        }
    }

    static void checkUser(const TablePlan& p, const std::vector<LegacyValue>& row,
                          QSet<QString>& seen) {
        const int u = p.from[0];
        const QString name = u >= 0 ? row[size_t(u)].text : QString();
        if (u < 0 || row[size_t(u)].isNull() || name.isEmpty())
            throw Refusal{QStringLiteral("表 yh：有一个用户名为空的用户。")};
        // The folded form is used for comparing only; the name is stored as it was. "Admin" and
        // "ADMIN" fold to the same key, so the second refuses the file, and so does an exact
        // repeat.
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            throw Refusal{QStringLiteral("表 yh，%1，列 username：与另一个用户名只差大小写，"
                                         "登录时无法区分。")
                              .arg(rowLabel(p, row))};
        seen.insert(key);
    }

    void report(bool force) {
        // Without a callback there is no progress and no way to cancel.
        if (!m_progress)
            return;
        // The recorded row count can be lower than the rows really read, so the total is raised to
        // match. With 100 recorded and 256 done, the callback gets 256 of 256.
        if (!m_progress(m_done, std::max(m_total, m_done)) && !force) {
            // The flag is set before the throw so that migrateDatabase can tell a cancel from a
            // real refusal, since both leave by the same exception type.
            cancelled = true;
            throw Refusal{QStringLiteral("已取消。")};
        }
    }

    std::vector<TablePlan>& m_plans;
    Relations m_relations;
    // Table name and last id used, filled by writeTable and consumed by continueIds after all rows
    // are in.
    std::vector<std::pair<QString, qint64>> m_lastIds;
    const ProgressFn& m_progress;
    qint64 m_total;
    qint64 m_done = 0;
};

// The users of the user store in the folder of `targetPath`, when there is
// one and it is not the file being made.
QSet<QString> usersBeside(const QString& targetPath) {
    // Returns an empty set when the target is the user store itself. Its users then come from the
    // yh table being copied.
    QSet<QString> names;
    const QFileInfo target(targetPath);
    const QString store = target.dir().filePath(QString::fromLatin1(DatabaseFiles::kUserStoreName));
    if (target.fileName() == QLatin1String(DatabaseFiles::kUserStoreName) ||
        !QFileInfo::exists(store))
        return names;
    try {
        auto c = Connection::open(store, QStringLiteral("migration-users"));
        for (const UserRecord& u : UserStore::listAll(*c))
            names.insert(u.username);
    } catch (const DbError&) {
        // without the user store every log user is reported as unknown
    }
    return names;
}

QString nativeName(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QStringList legacyFiles(const QString& dir) {
    // QDir matches name filters without regard to case by default, so a file ending in .MDB is
    // found too.
    QStringList names = QDir(dir).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
    // the user store first: its users are the ones who log in to the rest
    std::stable_partition(names.begin(), names.end(), [](const QString& n) {
        // Asking targetFileName keeps the rule for the user store in one place. The partition is
        // stable: abc.mdb, data.mdb, x.mdb becomes data.mdb, abc.mdb, x.mdb.
        return targetFileName(n) == QLatin1String(DatabaseFiles::kUserStoreName);
    });
    return names;
}

qint64 FileOutcome::rowCount() const {
    qint64 n = 0;
    for (const TableCount& t : tables)
        n += t.rows;
    return n;
}

bool MigrationReport::anyRefused() const {
    // A cancelled file counts here as well, because anything other than Migrated gives true. An
    // empty report gives false.
    for (const FileOutcome& f : files)
        if (f.status != FileOutcome::Migrated)
            return true;
    return false;
}

QString MigrationReport::text() const {
    QString out;
    QTextStream s(&out);
    s << QStringLiteral("旧版数据迁移报告") << '\n';
    s << QStringLiteral("来源文件夹：") << nativeName(from) << '\n';
    s << QStringLiteral("目标文件夹：") << nativeName(to) << '\n';
    int migrated = 0;
    int refused = 0;
    int cancelled = 0;
    for (const FileOutcome& f : files) {
        const QString src = QFileInfo(f.source).fileName();
        const QString dst = QFileInfo(f.target).fileName();
        s << '\n';
        switch (f.status) {
        case FileOutcome::Migrated:
            ++migrated;
            s << src << QStringLiteral(" → ") << dst << QStringLiteral("：已迁移") << '\n';
            // The width of -6 pads the table name on the right to six characters, so the row
            // counts line up.
            for (const TableCount& t : f.tables)
                s << QStringLiteral("    %1：%2 行").arg(t.table, -6).arg(t.rows) << '\n';
            for (const QString& w : f.warnings)
                s << QStringLiteral("    注意：") << w << '\n';
            break;
        case FileOutcome::Cancelled:
            ++cancelled;
            s << src << QStringLiteral("：已取消，未生成 ") << dst << '\n';
            break;
        case FileOutcome::Refused:
            ++refused;
            s << src << QStringLiteral("：未迁移") << '\n';
            s << QStringLiteral("    原因：") << f.message << '\n';
            break;
        }
    }
    s << '\n'
      << QStringLiteral("共 %1 个文件：已迁移 %2 个，未迁移 %3 个")
             .arg(files.size())
             .arg(migrated)
             .arg(refused);
    if (cancelled)
        s << QStringLiteral("，已取消 %1 个").arg(cancelled);
    s << QStringLiteral("。") << '\n';
    return out;
}

QString targetFileName(const QString& mdbFileName) {
    // Takes a bare name or a full path, as the folder is dropped. Only the last extension is
    // removed: a.b.mdb becomes a.b.db. "data" in any case maps to the user store.
    const QString base = QFileInfo(mdbFileName).completeBaseName();
    if (base.compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(DatabaseFiles::kUserStoreName);
    return base + QStringLiteral(".db");
}

// A file is pending as long as its target does not exist; the contents are not compared. The paths
// keep the order of legacyFiles, with the user store first.
QStringList pendingFiles(const QString& from, const QString& to) {
    QStringList out;
    for (const QString& name : legacyFiles(from))
        if (!QFileInfo::exists(QDir(to).filePath(targetFileName(name))))
            out << QDir(from).filePath(name);
    return out;
}

// Turns the expected failures into an outcome instead of throwing them. The returns for a refusal
// fill in only the message and leave the status as constructed.
FileOutcome migrateDatabase(LegacyDatabase& source, const QString& mdbPath,
                            const QString& targetPath, const ProgressFn& progress) {
    FileOutcome outcome;
    outcome.source = mdbPath;
    outcome.target = targetPath;
    if (QFileInfo::exists(targetPath)) {
        outcome.message =
            QStringLiteral("目标文件夹中已有 %1，未覆盖。").arg(QFileInfo(targetPath).fileName());
        return outcome;
    }
    // All four tables are planned before the new file is created, so a mismatch in the last one
    // still leaves the target folder untouched.
    std::vector<TablePlan> plans;
    qint64 total = 0;
    try {
        for (const QString& t : migratedTables()) {
            plans.push_back(plan(source, t));
            // Adds up the row counts recorded in the old file, which serve as the total for
            // progress.
            total += plans.back().source->recordedRows();
        }
    } catch (const Refusal& r) {
        outcome.message = r.message;
        return outcome;
    } catch (const LegacyError& e) {
        outcome.message = e.message();
        return outcome;
    }
    Writer writer(plans, progress, total, usersBeside(targetPath));
    // The reason is saved here before the rethrow, so it does not depend on what
    // createDatabaseFile passes on. The outer handler fills it in only when the creation failed
    // without a reason from the Writer.
    QString failure;
    try {
        createDatabaseFile(targetPath, [&](QSqlDatabase& db) {
            try {
                writer.write(db);
            } catch (const Refusal& r) {
                failure = r.message;
                throw;
            } catch (const DbError& e) { // a damaged old file, or the new file's writes
                failure = e.message();
                throw;
            }
        });
    } catch (const DbError& e) {
        if (failure.isEmpty())
            failure = e.message();
    }
    // Must come before the test of `failure`, because a cancel also arrives as a Refusal and has
    // set a message there.
    if (writer.cancelled) {
        outcome.status = FileOutcome::Cancelled;
        outcome.message = QStringLiteral("已取消。");
        return outcome;
    }
    if (!failure.isEmpty()) {
        outcome.message = failure;
        return outcome;
    }
    outcome.status = FileOutcome::Migrated;
    // Counts and warnings are handed over only on success, so a refused file does not list rows
    // that were not kept.
    outcome.tables = writer.counts;
    outcome.warnings = writer.warnings;
    return outcome;
}

FileOutcome migrateFile(const QString& mdbPath, const QString& targetDir,
                        const ProgressFn& progress) {
    const QString target = QDir(targetDir).filePath(targetFileName(mdbPath));
    // Testing before openMdb means an old file whose target exists is not opened at all.
    // migrateDatabase tests again because it can be called directly with an open source.
    if (QFileInfo::exists(target)) {
        FileOutcome outcome;
        outcome.source = mdbPath;
        outcome.target = target;
        outcome.message =
            QStringLiteral("目标文件夹中已有 %1，未覆盖。").arg(QFileInfo(target).fileName());
        return outcome;
    }
    // Owns the open source, which has to stay alive until migrateDatabase returns, as the plans
    // read their rows from its tables.
    std::unique_ptr<LegacyDatabase> db;
    try {
        db = openMdb(mdbPath);
    } catch (const LegacyError& e) {
        FileOutcome outcome;
        outcome.source = mdbPath;
        outcome.target = target;
        outcome.message = e.message();
        return outcome;
    }
    return migrateDatabase(*db, mdbPath, target, progress);
}

// Returns 2 when a folder is missing or cannot be created, 1 when at least one file was not
// migrated, and 0 otherwise, also when the folder holds no .mdb file.
int runMigrateCommand(const QString& from, const QString& to, QTextStream& out) {
    if (!QFileInfo(from).isDir()) {
        out << QStringLiteral("找不到文件夹：%1").arg(nativeName(from)) << '\n';
        return 2;
    }
    if (!QDir().mkpath(to)) {
        out << QStringLiteral("无法创建目标文件夹：%1").arg(nativeName(to)) << '\n';
        return 2;
    }
    MigrationReport report;
    report.from = QFileInfo(from).absoluteFilePath();
    report.to = QFileInfo(to).absoluteFilePath();
    for (const QString& name : legacyFiles(from)) {
        const QString path = QDir(from).filePath(name);
        out << QStringLiteral("正在迁移 %1 ……").arg(name) << '\n';
        // Flushed so the name is visible while the file is being copied, which can take a while.
        out.flush();
        // A file that fails is recorded in the report, and the loop goes on with the next one.
        report.files.push_back(migrateFile(path, to));
    }
    out << '\n' << report.text();
    out.flush();
    return report.anyRefused() ? 1 : 0;
}

} // namespace velmora::legacy
