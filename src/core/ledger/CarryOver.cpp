#include "core/ledger/CarryOver.h"

#include "core/db/CarryOverStore.h"
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/LedgerEngine.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"
#include "core/db/SectionStore.h"
#include "core/db/file/DatabaseFiles.h"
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
        n.fromId = r.oldId;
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
    return LedgerEngine::of(path).ledgerName(path);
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
    // The new ledger goes where the old one lives: a file in the data
    // directory, or a ledger beside the old one on its server. A file's name
    // is checked before the old ledger is opened, which may leave its side
    // files in the folder.
    const LedgerEngine& engine = LedgerEngine::of(request.ledgerPath);
    if (QString why = engine.newNameRefusal(request.newName); !why.isEmpty())
        return refused(why);
    if (engine.nameTaken(request.ledgerPath, request.dataDirectory, request.newName))
        return refused(
            QStringLiteral("账套“%1”已存在，结转不会覆盖它，请换一个名字！").arg(request.newName));
    const QString oldName = ledgerName(request.ledgerPath);
    const QString note = remark(oldName);
    if (QString why = schema::widthProblem(QStringLiteral("data"), QStringLiteral("g"),
                                           QStringLiteral("备注"), note);
        !why.isEmpty())
        return refused(QStringLiteral("结转的备注“%1”放不下：%2").arg(note, why));

    const auto old = Connection::open(request.ledgerPath, QStringLiteral("CarryOver"));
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
    // the office's sections go on into the new year
    const std::vector<Section> sections = SectionStore::all(*old);
    const auto fill = [&](Connection& c) {
        CarryOverStore::append(c, newRows(plan, note), request.actor, now.date(), oldName);
        SectionStore::copyInto(c, sections);
        OperationLog::write(c, request.actor, newLogText(oldName, plan), now);
    };

    const auto oldRecord = [&] {
        LedgerWrites::logCarryOver(*old, request.newName, request.actor,
                                   oldLogText(request.newName, plan), now);
    };
    CarryOverResult r;
    r.path = engine.makeLedgerBeside(*old, request.dataDirectory, request.newName, fill, oldRecord,
                                     [&] { transaction.commit(); });
    r.done = true;
    r.count = plan.count();
    r.total = plan.total;
    return r;
}

} // namespace velmora::CarryOver
