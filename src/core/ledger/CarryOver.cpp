#include "core/ledger/CarryOver.h"

#include "core/db/CarryOverStore.h"
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/DbError.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/file/SafeFiles.h"
#include "core/db/Schema.h"
#include "core/db/server/ServerLedger.h"
#include "core/db/server/ServerSchema.h"
#include "core/settings/Clock.h"
#include "core/users/AdminTasks.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace velmora::CarryOver {

namespace {

CarryOverRow carried(const BalanceRow& r, qint64 parent) {
    return {r.id, parent, r.fields, r.balance};
}

CarryOverResult refused(const QString& why) {
    CarryOverResult r;
    r.message = why;
    return r;
}

// Why `name` cannot name a new ledger where it goes; "" when it can.
QString nameRefusal(const QString& name, bool onServer) {
    if (!onServer)
        return DatabaseFiles::invalidNameReason(name);
    return ServerLedger::validSchemaName(name)
               ? QString()
               : QStringLiteral("账套名称“%1”不能用作服务器上的账套。").arg(name);
}

QString oldLogText(const QString& newName, const CarryOverPlan& plan) {
    return QStringLiteral("年终结转：%1条指标结转到账套“%2”，结余合计%3")
        .arg(QString::number(plan.count()), newName, FormatAmount(plan.total));
}

QString newLogText(const QString& oldName, const CarryOverPlan& plan) {
    return QStringLiteral("上年结转：由账套“%1”结转%2条指标，上年结转合计%3")
        .arg(oldName, QString::number(plan.count()), FormatAmount(plan.total));
}

// The carried rows as the new ledger holds them, parents before their
// sub-records.
std::vector<CarriedIndicator> newRows(const CarryOverPlan& plan, const QString& note) {
    std::vector<CarriedIndicator> out;
    out.reserve(plan.rows.size());
    int parent = -1;
    for (const CarryOverRow& r : plan.rows) {
        // every text as it was, but the remark
        CarriedIndicator n{r.fields};
        n.fields[LedgerGrid::Remark] = note;
        n.fields.amounts = {r.balance, {}, {}, {}};
        if (r.isSubRecord() && parent >= 0) {
            n.parentIndex = parent;
            ++out[size_t(parent)].subCount;
        } else {
            parent = int(out.size());
        }
        out.push_back(n);
    }
    return out;
}

} // namespace

QString ledgerName(const QString& path) {
    if (ServerLedger::isAddress(path))
        return ServerLedger::fromAddress(path).schema;
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(DatabaseFiles::kExtension)))
        name.chop(int(qstrlen(DatabaseFiles::kExtension)));
    return name;
}

QString defaultNewName(const QString& name) {
    static const QRegularExpression year(QStringLiteral("(?<![0-9])[0-9]{4}(?![0-9])"));
    const QRegularExpressionMatch m = year.match(name);
    if (!m.hasMatch())
        return name + QStringLiteral("（结转）");
    QString out = name;
    out.replace(m.capturedStart(), m.capturedLength(), QString::number(m.captured().toInt() + 1));
    return out;
}

QString remark(const QString& oldLedgerName) {
    return QStringLiteral("由") + oldLedgerName + QStringLiteral("结转");
}

CarryOverPlan preview(Connection& connection) {
    std::vector<BalanceRow> listed = CarryOverStore::rowsWithBalance(connection);
    // a balance below half a cent is 0.00
    std::erase_if(listed, [](const BalanceRow& r) { return r.balance.isZero(); });
    std::map<qint64, BalanceRow> byId;
    for (const BalanceRow& r : listed)
        byId.emplace(r.id, r);

    // Top-level rows by id, and the sub-records under each. A sub-record
    // whose parent is missing or is itself a sub-record (a damaged file)
    // goes over as a top-level indicator, so the tree keeps two levels.
    std::map<qint64, BalanceRow> top;
    std::map<qint64, std::vector<BalanceRow>> subs;
    for (const BalanceRow& r : listed) {
        if (r.parentMarker < 1) {
            top.emplace(r.id, r);
            continue;
        }
        std::optional<BalanceRow> parent;
        if (const auto it = byId.find(r.parentMarker); it != byId.end())
            parent = it->second;
        else if (const auto t = top.find(r.parentMarker); t != top.end())
            parent = t->second;
        else
            parent = CarryOverStore::row(connection, r.parentMarker);
        if (!parent || parent->parentMarker >= 1 || parent->id == r.id) {
            top.emplace(r.id, r);
            continue;
        }
        top.emplace(parent->id, *parent);
        subs[parent->id].push_back(r);
    }

    CarryOverPlan plan;
    for (const auto& [id, r] : top) {
        plan.rows.push_back(carried(r, 0));
        plan.total += r.balance;
        if (const auto it = subs.find(id); it != subs.end())
            for (const BalanceRow& s : it->second)
                plan.rows.push_back(carried(s, id));
    }
    return plan;
}

CarryOverResult run(const CarryOverRequest& request, const Clock& clock) {
    if (QString why =
            AdminTasks::ledgerRefusal(request.dataDirectory, request.ledgerPath, request.actor);
        !why.isEmpty())
        return refused(why);
    // Where the new ledger goes: a file in the data directory, or a ledger
    // beside the old one on its server.
    const bool onServer = ServerLedger::isAddress(request.ledgerPath);
    if (QString why = nameRefusal(request.newName, onServer); !why.isEmpty())
        return refused(why);
    const QString path =
        onServer ? QString()
                 : SafeFiles::absolute(
                       QDir(request.dataDirectory)
                           .filePath(request.newName + QLatin1String(DatabaseFiles::kExtension)));
    // a file's name is checked before the old ledger is opened, which may
    // leave its side files in the folder
    std::unique_ptr<Connection> old;
    if (onServer)
        old = Connection::open(request.ledgerPath, QStringLiteral("CarryOver"));
    if (onServer ? ServerSchema::nameTaken(*old, request.newName) : SafeFiles::entryExists(path))
        return refused(
            QStringLiteral("账套“%1”已存在，结转不会覆盖它，请换一个名字！").arg(request.newName));
    const QString oldName = ledgerName(request.ledgerPath);
    const QString note = remark(oldName);
    if (QString why = schema::widthProblem(QStringLiteral("data"), QStringLiteral("g"),
                                           QStringLiteral("备注"), note);
        !why.isEmpty())
        return refused(QStringLiteral("结转的备注“%1”放不下：%2").arg(note, why));

    if (!old)
        old = Connection::open(request.ledgerPath, QStringLiteral("CarryOver"));
    if (old->isReadOnly())
        return refused(QStringLiteral("账套“%1”以只读方式打开，不能结转！").arg(oldName));
    // The old ledger's indicators stay as they are from the read to the end,
    // so the rows carried are the rows its log record counts.
    Transaction transaction(*old);
    CarryOverStore::holdIndicators(*old);
    const CarryOverPlan plan = preview(*old);
    if (plan.rows.empty())
        return refused(QStringLiteral("没有结余不为零的指标，无需结转！"));
    const QDateTime now = clock.now();
    const auto fill = [&](Connection& c) {
        CarryOverStore::append(c, newRows(plan, note), request.actor, now.date());
        OperationLog::write(c, request.actor, newLogText(oldName, plan), now);
    };

    CarryOverResult r;
    const auto oldRecord = [&] {
        LedgerWrites::logCarryOver(*old, request.newName, request.actor,
                                   oldLogText(request.newName, plan), now);
    };
    if (onServer) {
        // the old ledger's record goes in before the new ledger is committed,
        // the old one's commit right after it
        ServerLedger made = old->server();
        made.schema = request.newName;
        ServerSchema::createLedger(made, fill, oldRecord);
        transaction.commit();
        r.path = made.address();
        r.done = true;
        r.count = plan.count();
        r.total = plan.total;
        return r;
    }
    // the new ledger is made whole, then the old one's record goes in; when
    // that fails, the new ledger goes again
    std::function<void()> undo;
    {
        createDatabaseFile(path, fill);
        undo = [path] {
            for (const char* side : {"", "-wal", "-shm"})
                SafeFiles::removeEntry(path + QLatin1String(side));
        };
        r.path = path;
    }
    try {
        oldRecord();
        transaction.commit();
    } catch (const DbError&) {
        undo();
        throw;
    }

    r.done = true;
    r.count = plan.count();
    r.total = plan.total;
    return r;
}

} // namespace velmora::CarryOver
