/*
 * Keeps the rows of a ledger's start statement in a file per ledger and user, so that a later
 * start fetches just what changed since. readStart() leads: it loads and checks the kept file,
 * asks the server for the current id order and the rows the kept snapshot did not see, and merges
 * the two. Whenever the file or the server's answer does not fit, it falls back to reading every
 * row. The result holds the rows and, when the file is out of date, the header to store with them;
 * keep() then writes both on a thread of its own. Snapshot and rows belong together: a snapshot
 * later than its rows would hide changes from the next start.
 */
#include "core/db/server/StartCache.h"

#include "core/db/Connection.h"
#include "core/db/DirectRead.h"
#include "core/db/LedgerSelect.h"
#include "core/db/file/SafeFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <limits>
#include <thread>
#include <unordered_map>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora::StartCache {

namespace {

constexpr char kMagic[8] = {'V', 'M', 'S', 'T', 'A', 'R', 'T', '\n'};
// Counted up with every change of what the file holds or how.
constexpr quint32 kFormat = 1;
// The cast comes before the shift, as 1 << 31 does not fit a 32-bit int. The limit bounds the file
// as well as the row bytes it claims to hold.
constexpr qint64 kLargestFile = qint64(1) << 31;
// Length in bytes of a SHA-256 digest, which closes the file.
constexpr qsizetype kHashSize = 32;

// The ledger's incarnation: its tables as the server knows them, so a ledger
// made again under the same name is never taken for the one kept. "" where
// the ledger keeps no row versions.
const char* const kIncarnation =
    "coalesce('data'::regclass::oid::text || '/' || to_regclass('data_version')::oid::text, '')";

// What a kept start says of itself besides its rows.
struct Header {
    // The first three are known before the server is asked, so readFile() compares them; the
    // incarnation can be compared only with the server's answer, in fromKept().
    QString identity;    // Connection::ledgerIdentity()
    QString user;        // the login
    QString statement;   // the start statement's text
    QString incarnation; // kIncarnation
    QString snapshot;    // taken at or before the read of the rows
};

// ------------------------------------------------------------ the file

void putWord(QByteArray& out, quint32 v) {
    // Bytes in the machine's own order; Reader copies them back the same way, with no conversion
    // on either side.
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The length counts UTF-8 bytes, not characters: "é" is stored as the word 2 and two bytes.
void putText(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    putWord(out, quint32(bytes.size()));
    out.append(bytes);
}

// Reads what putWord/putText wrote, never past the end.
class Reader {
public:
    // Holds a view, not a copy: the bytes must outlive the reader. After a call returns false the
    // position may stand behind a length already read, so the reading must be given up.
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
    bool word(quint32* v) {
        // Compares what is left instead of adding to m_at; m_at never passes the size, so the
        // difference cannot go negative and no sum can overflow.
        if (m_bytes.size() - m_at < qsizetype(sizeof *v))
            return false;
        // Copied rather than read through a pointer, as a text of odd length leaves the next word
        // unaligned.
        std::memcpy(v, m_bytes.data() + m_at, sizeof *v);
        m_at += qsizetype(sizeof *v);
        return true;
    }
    bool text(QString* text) {
        quint32 n = 0;
        if (!word(&n) || m_bytes.size() - m_at < qsizetype(n))
            return false;
        *text = QString::fromUtf8(m_bytes.sliced(m_at, n));
        m_at += qsizetype(n);
        return true;
    }
    bool bytes(qsizetype n, QByteArray* out) {
        if (n < 0 || m_bytes.size() - m_at < n)
            return false;
        *out = m_bytes.sliced(m_at, n).toByteArray();
        m_at += n;
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// Layout: magic, format, five texts, row count, byte size of the rows, the rows, hash. readFile()
// takes them in exactly this order, so a change here needs the same change there and a new
// kFormat.
QByteArray fileBytes(const Header& h, const KeptRows& rows) {
    QByteArray out(kMagic, sizeof kMagic);
    putWord(out, kFormat);
    for (const QString* text : {&h.identity, &h.user, &h.statement, &h.incarnation, &h.snapshot})
        putText(out, *text);
    putWord(out, quint32(rows.size()));
    const quint64 size = quint64(rows.bytes().size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(rows.bytes());
    // The digest is computed before it is appended, so it covers everything ahead of it, the magic
    // included.
    out.append(QCryptographicHash::hash(out, QCryptographicHash::Sha256));
    return out;
}

// The whole file at `path` when it is a plain file of this user's, readable
// by no one else, not reached through a link; nothing otherwise.
std::optional<QByteArray> ownFile(const QString& path) {
#ifdef Q_OS_UNIX
    // O_NOFOLLOW refuses a link only as the last part of the path; readFile() checks the folder
    // itself.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> out;
    // Asked of the open descriptor, not of the path, so the answers hold for the very file read
    // below. Mode 0600 passes, 0640 does not: 0640 & 077 leaves 040.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0 && st.st_size <= kLargestFile) {
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n <= 0)
                break;
            got += qsizetype(n);
        }
        // A read that fails or ends early leaves part of the buffer uninitialized, so a short file
        // counts as none.
        if (got == bytes.size())
            out = std::move(bytes);
    }
    ::close(fd);
    return out;
#else
    if (SafeFiles::isSymLink(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile)
        return std::nullopt;
    return file.readAll();
#endif
}

// The kept start at `path` when it is whole and kept for `expected` (its
// identity, user and statement).
std::optional<std::pair<Header, KeptRows>> readFile(const QString& path, const Header& expected) {
    if (SafeFiles::isSymLink(QFileInfo(path).path()))
        return std::nullopt;
    const std::optional<QByteArray> bytes = ownFile(path);
    // At least 8 + 32 = 40 bytes, or the comparisons below would reach outside the buffer.
    if (!bytes || bytes->size() < qsizetype(sizeof kMagic) + kHashSize)
        return std::nullopt;
    const QByteArrayView body = QByteArrayView(*bytes).chopped(kHashSize);
    if (std::memcmp(bytes->constData(), kMagic, sizeof kMagic) != 0 ||
        QCryptographicHash::hash(body, QCryptographicHash::Sha256) !=
            QByteArrayView(*bytes).last(kHashSize))
        return std::nullopt;
    Reader in(body.sliced(sizeof kMagic));
    Header h;
    quint32 format = 0, rows = 0;
    quint64 size = 0;
    QByteArray sizeBytes, data;
    // A file of another format stops at the first word, before fields that may mean something else
    // are read.
    if (!in.word(&format) || format != kFormat || !in.text(&h.identity) || !in.text(&h.user) ||
        !in.text(&h.statement) || !in.text(&h.incarnation) || !in.text(&h.snapshot) ||
        !in.word(&rows) || !in.bytes(sizeof size, &sizeBytes))
        return std::nullopt;
    std::memcpy(&size, sizeBytes.constData(), sizeof size);
    // The size is checked before it is cast to a signed type. Bytes left over after the rows make
    // the file invalid too.
    if (size > quint64(kLargestFile) || !in.bytes(qsizetype(size), &data) || !in.atEnd())
        return std::nullopt;
    // An empty incarnation cannot tell one ledger from another, and without a snapshot no changes
    // can be asked for. The row count must fit the int it becomes below.
    if (h.identity != expected.identity || h.user != expected.user ||
        h.statement != expected.statement || h.incarnation.isEmpty() || h.snapshot.isEmpty() ||
        rows > quint32(std::numeric_limits<int>::max()))
        return std::nullopt;
    std::optional<KeptRows> kept =
        KeptRows::fromBytes(data, int(rows), LedgerColumns::Layout::standard());
    if (!kept)
        return std::nullopt;
    return std::make_pair(std::move(h), std::move(*kept));
}

// Makes one level only: the data directory must exist already. The link check is repeated after
// mkdir because the path may have changed in between, and the permissions are set on an existing
// folder as well.
bool ensureFolder(const QString& path) {
    if (SafeFiles::isSymLink(path))
        return false;
    const QFileInfo info(path);
    if (!info.exists() && !QDir().mkdir(path))
        return false;
    if (SafeFiles::isSymLink(path) || !QFileInfo(path).isDir())
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes the kept start at `path`: a new file (mode 600) beside it, put in
// place of the old one.
void writeFile(const QString& path, const Header& h, const KeptRows& rows) {
    // A start that cannot be kept costs only a longer read next time, so failures end here, with a
    // warning at most. The old file stays in place until the finished new one replaces it.
    if (!ensureFolder(QFileInfo(path).path()))
        return;
    QString why;
    const QString temporary = SafeFiles::createTemporaryBeside(path, QStringLiteral("new"), &why);
    if (temporary.isEmpty()) {
        qWarning("the start is not kept: %s", qUtf8Printable(why));
        return;
    }
    QFile file(temporary);
    const QByteArray bytes = fileBytes(h, rows);
    // ExistingOnly opens the temporary file just created and fails if it is gone, rather than
    // making another with default permissions.
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        SafeFiles::removeEntry(temporary);
        return;
    }
    file.close();
    if (const QString failed = SafeFiles::replaceWith(temporary, path); !failed.isEmpty())
        qWarning("the start is not kept: %s", qUtf8Printable(failed));
}

// ------------------------------------------------------------ the reads

class ServerStart final : public LedgerStart {
public:
    ServerStart(KeptRows rows, bool fromKept, int read, QString path, std::optional<Header> keep)
        : m_rows(std::move(rows)), m_fromKept(fromKept), m_read(read), m_path(std::move(path)),
          m_keep(std::move(keep)) {}
    // Destroying a thread that is still joinable ends the program, so the destructor waits for the
    // write to finish.
    ~ServerStart() override {
        if (m_writer.joinable())
            m_writer.join();
    }
    KeptRows& rows() override { return m_rows; }
    bool fromKept() const override { return m_fromKept; }
    int rowsRead() const override { return m_read; }
    // Works once, and moves the rows out: whoever needs rows() must be done with them before this
    // call.
    void keep() override {
        if (!m_keep || m_writer.joinable())
            return;
        // The thread owns its path, header and rows and touches nothing of this object.
        m_writer = std::thread([path = m_path, header = std::move(*m_keep),
                                rows = std::move(m_rows)] { writeFile(path, header, rows); });
        // Moving the header out leaves the optional engaged, so it is emptied explicitly.
        m_keep.reset();
    }

private:
    KeptRows m_rows;
    bool m_fromKept;
    int m_read;
    QString m_path;
    std::optional<Header> m_keep; // what keep() writes; nothing when the file is up to date
    std::thread m_writer;
};

// The ids of a run list "hi[:n],...": n ids counted down from hi each, in
// the order given, which must fall throughout; nothing for any other text.
std::optional<std::vector<qint64>> idsOfRuns(QByteArrayView text) {
    std::vector<qint64> ids;
    // A ledger without rows gives an empty list, which is a valid order and not a failure.
    if (text.isEmpty())
        return ids;
    qint64 last = std::numeric_limits<qint64>::max();
    bool first = true;
    qsizetype at = 0;
    // With "10:3,5" the first run gives 10, 9, 8 and sets last to 8; then 5 follows. The <= lets a
    // trailing comma yield an empty part, which fails as a number.
    while (at <= text.size()) {
        qsizetype end = text.indexOf(',', at);
        if (end < 0)
            end = text.size();
        const QByteArrayView part = text.sliced(at, end - at);
        const qsizetype colon = part.indexOf(':');
        bool ok = true, okCount = true;
        const qint64 hi = (colon < 0 ? part : part.first(colon)).toLongLong(&ok);
        const qint64 n = colon < 0 ? 1 : part.sliced(colon + 1).toLongLong(&okCount);
        // The limit on the total keeps a malformed count from filling memory. "10:3,8" is refused,
        // as 8 was already given; the last test keeps hi - n from overflowing.
        if (!ok || !okCount || n < 1 || n > 100'000'000 || qint64(ids.size()) + n > 100'000'000 ||
            (!first && hi >= last) || hi < std::numeric_limits<qint64>::min() + n)
            return std::nullopt;
        for (qint64 k = 0; k < n; ++k)
            ids.push_back(hi - k);
        last = hi - n + 1;
        first = false;
        at = end + 1;
    }
    return ids;
}

QString columnsOf(const QString& row) {
    QStringList out;
    // PostgreSQL needs the parentheses to take a column out of a row value; without them it would
    // look for a table of that name.
    for (const QString& column : LedgerSelect::columnList().split(QLatin1Char(',')))
        out << QStringLiteral("(%1).%2").arg(row, column);
    return out.join(QLatin1Char(','));
}

// One statement, one snapshot: a first row with the start statement's ids
// as runs, the snapshot, whether the kept snapshot is one the server has
// reached, and the incarnation; then the rows of the start statement
// written by a transaction the kept snapshot did not see.
QString changedSince() {
    // Within a run, id plus its row number in falling order is constant: 10, 9, 8, 5 give 11, 11,
    // 11, 9, hence "10:3,5". Both placeholders take the kept snapshot. A server set back to an
    // earlier state has a lower xmax than the kept snapshot and answers false for reached.
    return QStringLiteral(
               "with runs as (select max(id) as hi, count(*) as n from (select id, id + "
               "row_number() over (order by id desc) as g from data where [8]<1) s group by g) "
               "select u.ids, u.snap, u.reached, u.born, %1 from ("
               "select (select coalesce(string_agg(case when n > 1 then hi::text || ':' || "
               "n::text else hi::text end, ',' order by hi desc), '') from runs) as ids, "
               "pg_current_snapshot()::text as snap, pg_snapshot_xmax(?::pg_snapshot) <= "
               "pg_snapshot_xmax(pg_current_snapshot()) as reached, %2 as born, "
               "null::data as dr "
               "union all select null, null, null, null, dr from data dr join data_version v on "
               "v.id = dr.id where dr.[8]<1 and not pg_visible_in_snapshot(v.ver, "
               "?::pg_snapshot)) u")
        .arg(columnsOf(QStringLiteral("u.dr")), QLatin1String(kIncarnation));
}

// The columns ids, snap, reached and born that precede the row's own in changedSince(); both must
// change together.
constexpr int kHeadColumns = 4;

// Returns nullptr whenever the kept rows cannot be brought up to date, and the caller then reads
// everything. May move keptRows out, so they are not to be used afterwards.
std::unique_ptr<LedgerStart> fromKept(Connection& c, Header& kept, KeptRows& keptRows,
                                      const QString& path) {
    KeptRows fresh;
    QByteArray ids;
    Header now = kept;
    bool head = false, reached = false;
    try {
        DirectRead read(c, changedSince(), {kept.snapshot, kept.snapshot});
        while (read.next()) {
            // The snapshot is null in the data rows, so a text there marks the head row, wherever
            // it comes in the union.
            if (read.isText(1)) {
                head = true;
                ids = read.textBytes(0).toByteArray();
                now.snapshot = read.text(1);
                reached = read.textBytes(2) == QByteArrayView("t");
                now.incarnation = read.text(3);
            } else {
                fresh.append(read, kHeadColumns);
            }
        }
    } catch (const DbError&) {
        return nullptr; // the ledger cannot answer so: a whole read
    }
    // Remade tables get other oids, so their incarnation differs even when the ledger's name is
    // the same.
    if (!head || !reached || now.incarnation != kept.incarnation)
        return nullptr;
    const std::optional<std::vector<qint64>> order = idsOfRuns(ids);
    if (!order)
        return nullptr;
    // Both tests are needed: a deletion brings no fresh row but shortens the id list. When nothing
    // changed, the file stays as it is; its older snapshot still serves for the next question.
    if (fresh.size() == 0 && *order == keptRows.ids())
        return std::make_unique<ServerStart>(std::move(keptRows), true, 0, path, std::nullopt);
    std::unordered_map<qint64, int> freshAt, keptAt;
    for (int r = 0; r < fresh.size(); ++r)
        freshAt.emplace(fresh.id(r), r);
    keptAt.reserve(size_t(keptRows.size()));
    for (int r = 0; r < keptRows.size(); ++r)
        keptAt.emplace(keptRows.id(r), r);
    KeptRows rows;
    // Room for both sets of bytes is an upper bound, as replaced and deleted rows are not copied.
    rows.reserve(int(order->size()), keptRows.bytes().size() + fresh.bytes().size());
    for (const qint64 id : *order) {
        // Fresh rows are looked up first, because a changed row is in both maps and the kept copy
        // is out of date. Deleted rows drop out, since their ids are not in the order.
        if (const auto f = freshAt.find(id); f != freshAt.end())
            rows.append(fresh, f->second);
        else if (const auto k = keptAt.find(id); k != keptAt.end())
            rows.append(keptRows, k->second);
        else
            return nullptr; // a row neither kept nor changed: not this ledger's rows
    }
    // Carries the new snapshot, so keep() stores these rows as of this read.
    return std::make_unique<ServerStart>(std::move(rows), true, fresh.size(), path, std::move(now));
}

// A change committed between the two statements is in the rows but not in the snapshot, so the
// next start merely fetches it again. In the opposite order it would be missed for good.
std::unique_ptr<LedgerStart> wholeRead(Connection& c, const Statement& statement,
                                       const QString& path, Header header) {
    // the snapshot before the rows: what it saw, the read saw too
    CallRows head = c.callOnce(
        QStringLiteral("select pg_current_snapshot()::text, %1").arg(QLatin1String(kIncarnation)));
    std::optional<Header> keep;
    // Without an incarnation the header stays empty, and keep() does nothing.
    if (head.next() && !head.text(1).isEmpty()) {
        header.snapshot = head.text(0);
        header.incarnation = head.text(1);
        keep = std::move(header);
    }
    DirectRead read(c, statement.sql, statement.params);
    KeptRows rows;
    while (read.next())
        rows.append(read);
    const int count = rows.size();
    return std::make_unique<ServerStart>(std::move(rows), false, count, path, std::move(keep));
}

} // namespace

QString folder(const QString& dataDirectory) {
    return QDir(dataDirectory).filePath(QStringLiteral("starts"));
}

QString fileOf(const QString& dataDirectory, const QString& identity, const QString& user) {
    // The zero byte keeps the pairs apart: "ab" with "c" and "a" with "bc" would otherwise give
    // the same key.
    const QByteArray key = identity.toUtf8() + '\0' + user.toUtf8();
    // The first 32 hex digits, 16 bytes of the digest, make a name of plain characters whatever
    // the identity holds. The full identity and user are compared again in readFile().
    const QByteArray name =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return QDir(folder(dataDirectory))
        .filePath(QString::fromLatin1(name) + QStringLiteral(".start"));
}

std::unique_ptr<LedgerStart> readStart(Connection& c, const Statement& statement,
                                       const QString& dataDirectory) {
    const Statement start = LedgerSelect::allTopLevel();
    // nullptr here means that this cache does not apply, and the caller has to read by other
    // means. Only the plain start statement without parameters is kept, as changedSince() is
    // written for its rows alone.
    if (dataDirectory.isEmpty() || !statement.params.isEmpty() || statement.sql != start.sql)
        return nullptr;
    Header expected;
    expected.identity = c.ledgerIdentity();
    expected.user = c.server().user;
    expected.statement = statement.sql;
    const QString path = fileOf(dataDirectory, expected.identity, expected.user);
    if (auto kept = readFile(path, expected))
        if (auto read = fromKept(c, kept->first, kept->second, path))
            return read;
    return wholeRead(c, statement, path, expected);
}

} // namespace velmora::StartCache
