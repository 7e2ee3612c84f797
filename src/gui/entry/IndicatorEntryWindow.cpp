#include "gui/entry/IndicatorEntryWindow.h"

#include "core/db/Connection.h"
#include "core/ledger/Formats.h"
#include "core/db/ValueText.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/Lookups.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/AmountBox.h"
#include "gui/common/Dialogs.h"
#include "gui/common/LedgerAccess.h"
#include "gui/common/Units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace velmora {

namespace {

using namespace units;

using namespace LedgerGrid;

const QString kNewCaption = QStringLiteral("指标入库");
const QString kModifyCaption = QStringLiteral("修改指标");
const QString kDeleteCaption = QStringLiteral("确定删除指标");
const QStringList kSources{QStringLiteral("本级安排"), QStringLiteral("上级追加")};
const QStringList kEconomic{QStringLiteral("基本支出"), QStringLiteral("专项业务费"),
                            QStringLiteral("收支两条线预留经费"), QStringLiteral("项目支出")};

QComboBox* entryCombo(QWidget* p, const char* name, bool editable, int x, int y) {
    auto* c = unit(new QComboBox(p), name, x, y, 150, 20);
    c->setEditable(editable);
    return c;
}

QString cell(const QStringList& row, int column) {
    return row.value(column);
}

} // namespace

IndicatorEntryWindow::IndicatorEntryWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                                           LedgerAccess& ledger, QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock), m_ledger(ledger) {
    setObjectName(QStringLiteral("IndicatorEntryWindow"));
    setWindowTitle(QString());
    setGeometry(50, 50, 538, 280);
    setFixedSize(538, 280);

    label(this, "标签1", QStringLiteral("单位名称："), 32, 16, 72, 16);
    m_unit = entryCombo(this, "组合框1", true, 97, 16);
    label(this, "标签2", QStringLiteral("项目名称："), 32, 48, 72, 16);
    m_project = entryCombo(this, "组合框2", true, 97, 48);
    label(this, "标签3", QStringLiteral("指标来源："), 32, 80, 72, 16);
    m_source = entryCombo(this, "组合框3", false, 97, 80);
    m_source->addItems(kSources);
    m_source->setCurrentIndex(-1);
    label(this, "标签12", QStringLiteral("分类科目ID："), 18, 112, 76, 16);
    m_subjectCode = entryCombo(this, "组合框6", true, 96, 112);
    label(this, "标签4", QStringLiteral("分类科目名称："), 3, 144, 89, 16);
    m_subjectName = entryCombo(this, "组合框4", true, 97, 144);
    label(this, "标签11", QStringLiteral("经济分类："), 32, 176, 67, 16);
    m_economic = entryCombo(this, "组合框5", false, 96, 176);
    m_economic->addItems(kEconomic);
    m_economic->setCurrentIndex(-1);

    label(this, "标签9", QStringLiteral("上年结转："), 279, 16, 72, 16);
    m_amounts[0] = unit(new QLineEdit(this), "编辑框1", 344, 16, 150, 20);
    label(this, "标签8", QStringLiteral("年初预算安排："), 251, 48, 92, 16);
    m_amounts[1] = unit(new QLineEdit(this), "编辑框2", 344, 48, 150, 20);
    label(this, "标签7", QStringLiteral("调整预算："), 279, 80, 72, 16);
    m_amounts[2] = unit(new QLineEdit(this), "编辑框3", 344, 80, 150, 20);
    label(this, "标签6", QStringLiteral("本年追加："), 279, 112, 67, 16);
    m_amounts[3] = unit(new QLineEdit(this), "编辑框4", 344, 112, 150, 20);
    for (QLineEdit* box : m_amounts)
        makeAmountBox(box, false);
    label(this, "标签10", QStringLiteral("备注："), 306, 144, 36, 16);
    m_remark = unit(new QPlainTextEdit(this), "编辑框6", 344, 144, 150, 52);
    m_remark->setTabChangesFocus(true);

    // The two check boxes share a corner of the window: one above the other,
    // so both can be seen and clicked.
    m_asSubRecord = unit(new QCheckBox(QStringLiteral("下级"), this), "选择框1", 321, 206, 152, 16);
    m_asSubRecord->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    m_asSubRecord->setFocusPolicy(Qt::NoFocus);
    m_closeAfter =
        unit(new QCheckBox(QStringLiteral("修改后关闭此窗口"), this), "选择框2", 321, 228, 152, 16);
    m_closeAfter->setChecked(true);
    m_saveButton = unit(new QPushButton(kNewCaption, this), "进货入库", 217, 208, 88, 32);
    m_saveButton->setAutoDefault(false);

    auto* search =
        unit(new QPushButton(QStringLiteral("搜索类别"), this), "搜索类别", 200, 264, 72, 24);
    search->setVisible(false);
    m_recordId = unit(new QLineEdit(this), "编辑框0", 1, 216, 39, 24);
    m_parentId = unit(new QLineEdit(this), "编辑框5", 49, 216, 39, 24);
    m_snapshot = unit(new QLineEdit(this), "编辑框7", 96, 288, 72, 16);
    m_entryDate = unit(new QDateEdit(m_clock.today(), this), "日期框1", 73, 240, 112, 20);
    label(this, "标签5", QStringLiteral("入库日期："), 0, 248, 72, 16)->setVisible(false);
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{m_recordId, m_parentId, m_snapshot, m_entryDate})
        hidden->setVisible(false);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("时钟1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, &IndicatorEntryWindow::prefill);
    connect(m_recordId, &QLineEdit::textChanged, this, [this] { m_timer->start(); });
    connect(m_saveButton, &QPushButton::clicked, this, &IndicatorEntryWindow::save);
    connect(search, &QPushButton::clicked, this, &IndicatorEntryWindow::fillLookupLists);

    // creation
    if (m_ledger.ledgerRowCount() > kHeaderRows)
        m_recordId->setText(cell(m_ledger.currentLedgerRow(), Id));
    m_connection = Connection::open(m_state.databasePath, QStringLiteral("IndicatorEntryWindow"));
    fillLookupLists();
    // set last: when opening fails above, no destructor runs to clear it
    m_state.entryWindowOpen = true;
}

IndicatorEntryWindow::~IndicatorEntryWindow() {
    m_state.entryWindowOpen = false;
}

EntryMode IndicatorEntryWindow::mode() const {
    return m_mode;
}

void IndicatorEntryWindow::setMode(EntryMode mode) {
    m_mode = mode;
    m_saveButton->setText(mode == EntryMode::Modify   ? kModifyCaption
                          : mode == EntryMode::Delete ? kDeleteCaption
                                                      : kNewCaption);
}

void IndicatorEntryWindow::setSubRecordBoxVisible(bool shown) {
    m_asSubRecord->setVisible(shown);
}
void IndicatorEntryWindow::setCloseBoxVisible(bool shown) {
    m_closeAfter->setVisible(shown);
}
void IndicatorEntryWindow::setRecordId(const QString& id) {
    m_recordId->setText(id);
}
void IndicatorEntryWindow::setParentId(const QString& id) {
    m_parentId->setText(id);
}

void IndicatorEntryWindow::fillLookupLists() {
    const std::pair<QComboBox*, char> lists[] = {
        {m_unit, 'a'}, {m_project, 'b'}, {m_subjectName, 'd'}, {m_subjectCode, 'i'}};
    try {
        for (const auto& [box, column] : lists) {
            const QString keep = box->currentText();
            box->clear();
            box->addItem(QString(), 0);
            int row = 0;
            for (const QString& value : Lookups::distinctIndicatorValues(*m_connection, column))
                box->addItem(value, ++row);
            box->setCurrentText(keep);
        }
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
    }
}

void IndicatorEntryWindow::prefill() {
    m_timer->stop();
    const QStringList row = m_ledger.currentLedgerRow();
    if (row.isEmpty())
        return;
    m_unit->setCurrentText(cell(row, Unit));
    m_project->setCurrentText(cell(row, Project));
    const int source = kSources.indexOf(cell(row, Source));
    if (source >= 0)
        m_source->setCurrentIndex(source);
    m_subjectCode->setCurrentText(cell(row, SubjectCode));
    QString name = cell(row, Subject);
    if (!m_subjectCode->currentText().isEmpty())
        name.remove(m_subjectCode->currentText(), Qt::CaseSensitive);
    m_subjectName->setCurrentText(name);
    const int economic = kEconomic.indexOf(cell(row, Economic));
    if (economic >= 0)
        m_economic->setCurrentIndex(economic);
    if (mode() != EntryMode::New) {
        for (int k = 0; k < 4; ++k)
            m_amounts[k]->setText(cell(row, LastYear + k));
        m_remark->setPlainText(cell(row, Remark));
    }
    if (!m_recordId->text().isEmpty())
        m_asSubRecord->setText(QStringLiteral("作为'") + m_recordId->text() +
                               QStringLiteral("'下级"));
    // the snapshot holds the texts as loaded, before the focus strips the
    // separators from the first amount box
    m_snapshot->setText(IndicatorSave::snapshot(request()));
    m_amounts[0]->setFocus();
}

IndicatorRequest IndicatorEntryWindow::request() const {
    IndicatorRequest r;
    r.mode = m_mode;
    r.unit = m_unit->currentText();
    r.project = m_project->currentText();
    r.source = m_source->currentText();
    r.subjectName = m_subjectName->currentText();
    for (size_t k = 0; k < 4; ++k) {
        r.shownAmounts[k] = m_amounts[k]->text();
        r.amounts[k] = ParseAmount(r.shownAmounts[k]);
    }
    r.economic = m_economic->currentText();
    r.remark = m_remark->toPlainText();
    r.subjectCode = m_subjectCode->currentText();
    r.recordId = parseId(m_recordId->text());
    r.snapshot = m_snapshot->text();
    r.entryDate = m_entryDate->date();
    r.asSubRecord = m_asSubRecord->isChecked();
    return r;
}

void IndicatorEntryWindow::save() {
    SaveResult result;
    try {
        result = IndicatorSave::save(
            *m_connection, request(), m_state.currentUser, m_clock.now(),
            [this](const QString& question) { return m_dialogs.confirm(this, question); });
    } catch (const DbError& e) {
        result = SaveResult::failed(QStringLiteral("保存失败，数据未作任何修改：") + e.message());
    }
    if (!result.done()) {
        if (!result.message.isEmpty())
            m_dialogs.message(this, result.message);
        if (result.amountBox >= 0)
            m_amounts[result.amountBox]->setFocus();
        return;
    }
    m_ledger.refreshLedger();
    m_dialogs.message(this, result.message);
    if (m_closeAfter->isChecked())
        close();
}

} // namespace velmora
