#include "gui/admin/CarryOverWindow.h"
#include "core/db/LedgerEngine.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/server/ServerLedger.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/Settings.h"
#include "gui/common/Dialogs.h"
#include "gui/common/MainButton.h"
#include "gui/common/Units.h"
#include "gui/common/WaitCursor.h"
#include "gui/grid/GridControl.h"
#include "gui/startup/LoginWindow.h"

#include <QColor>
#include <QDir>
#include <QLineEdit>

namespace velmora {

namespace {

using namespace units;

enum Column { Marker, Unit, Project, Subject, Balance, kColumnCount };

} // namespace

CarryOverWindow::CarryOverWindow(const AppState& state, Dialogs& dialogs, const Clock& clock,
                                 QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock) {
    setObjectName(QStringLiteral("CarryOverWindow"));
    setWindowTitle(QStringLiteral("年终结转"));
    setFixedSize(760, 520);

    const QString oldName = CarryOver::ledgerName(m_state.databasePath);
    label(this, "标签1", QStringLiteral("当前账套：") + oldName, 12, 12, 500, 20);
    label(this, "标签2", QStringLiteral("新账套名称："), 12, 42, 84, 20);
    m_name =
        unit(new QLineEdit(CarryOver::defaultNewName(oldName), this), "编辑框1", 100, 40, 300, 24);
    m_caption = label(this, "标签3", QString(), 12, 74, 736, 20);

    m_grid = unit(new GridControl(kColumnCount, 1, 1, 22, this), "表格1", 12, 98, 736, 340);
    const int widths[] = {20, 170, 260, 160, 110};
    const char16_t* headers[] = {u"", u"单位名称", u"项目名称", u"功能分类科目", u"指标结余"};
    m_grid->setRowCount(1);
    for (int c = 0; c < kColumnCount; ++c) {
        m_grid->setColumnWidth(c, widths[c]);
        m_grid->setCellText(0, c, QString::fromUtf16(headers[c]));
    }
    m_total = label(this, "标签4", QString(), 12, 446, 736, 20);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* confirm = button(this, "按钮1", QStringLiteral("结转"), 560, 476, 88, 32);
    auto* cancel = button(this, "按钮2", QStringLiteral("取消"), 660, 476, 88, 32);
    connect(confirm, &QPushButton::clicked, this, &CarryOverWindow::carryOver);
    new MainButton(confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const auto ledger = Connection::open(m_state.databasePath, QStringLiteral("CarryOverWindow"));
    showPlan(CarryOver::preview(*ledger));
}

CarryOverWindow::~CarryOverWindow() = default;

void CarryOverWindow::showPlan(const CarryOverPlan& plan) {
    m_caption->setText(
        QStringLiteral("结余不为零的指标（含其上级指标）共%1条，结转后记入新账套的“上年结转”：")
            .arg(plan.count()));
    std::vector<QString> cells;
    cells.reserve(plan.rows.size() * kColumnCount);
    for (const CarryOverRow& r : plan.rows)
        cells.insert(cells.end(),
                     {r.isSubRecord() ? QStringLiteral(">") : QString(), r.fields[LedgerGrid::Unit],
                      r.fields[LedgerGrid::Project],
                      r.fields[LedgerGrid::SubjectCode] + r.fields[LedgerGrid::Subject],
                      FormatAmount(r.balance)});
    m_grid->setBodyRows(1, std::move(cells));
    if (m_grid->rowCount() > 1)
        m_grid->setAlignment(1, Balance, m_grid->rowCount() - 1, Balance, 3);
    // sub-records in the ledger's light green
    for (int k = 0; k < plan.count(); ++k)
        if (plan.rows[size_t(k)].isSubRecord())
            m_grid->setBackgroundColor(k + 1, Unit, k + 1, Balance, QColor(216, 255, 162));
    m_total->setText(QStringLiteral("结转合计：") + FormatAmount(plan.total));
}

void CarryOverWindow::carryOver() {
    CarryOverRequest request;
    request.dataDirectory = m_state.programDirectory;
    request.ledgerPath = m_state.databasePath;
    // a name typed with its extension means the same ledger
    request.newName = m_name->text().trimmed();
    if (request.newName.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        request.newName.chop(3);
    request.actor = m_state.currentUser;
    WaitCursor wait;
    QString failure;
    try {
        m_result = CarryOver::run(request, m_clock);
        failure = m_result.message;
    } catch (const DbError& e) {
        failure = e.message();
    }
    wait.release();
    if (!m_result.done) {
        m_dialogs.message(this, failure);
        return;
    }
    QString where;
    if (LedgerEngine::of(m_result.path).shared()) {
        // the login offers it from this computer's list of the server's ledgers;
        // should that not be written, the next login on the server lists it
        if (m_state.dataDirectoryWritable)
            Settings::addServerLedger(m_state, request.newName);
        where = QStringLiteral("账套：") + LoginWindow::serverEntry(request.newName);
    } else {
        where = QStringLiteral("账套文件：") + QDir::toNativeSeparators(m_result.path);
    }
    m_dialogs.message(this,
                      QStringLiteral("结转成功！共%1条指标结转到新账套“%2”，上年结转合计%3。\n"
                                     "%4\n重新登录时可选择新账套。")
                          .arg(QString::number(m_result.count), request.newName,
                               FormatAmount(m_result.total), where));
    accept();
}

} // namespace velmora
