#include "gui/allocation/AllocationWindow.h"

#include "core/allocation/AllocationCommit.h"
#include "core/allocation/AllocationLoad.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/ValueText.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/AmountBox.h"
#include "gui/common/Dialogs.h"
#include "gui/common/MainButton.h"
#include "gui/common/TextFit.h"
#include "gui/common/Units.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace velmora {

namespace {

using namespace units;

constexpr int kCommitDelayMs = 20;

const QString kManualPrompt =
    QStringLiteral("请输入文号：\n只输入编号数字，系统会自动生成文字，如‘Tolmar财建[2010]12号’");

// The focus policy decides how a box is reached: the default by Tab and mouse, ClickFocus by mouse
// but not Tab, NoFocus by neither.
QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int w, int h,
                Qt::FocusPolicy focus = Qt::StrongFocus) {
    auto* e = unit(new QLineEdit(parent), name, x, y, w, h);
    e->setFocusPolicy(focus);
    return e;
}

QPlainTextEdit* memo(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* e = unit(new QPlainTextEdit(parent), name, x, y, w, h);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next field instead of putting a tab character into the text.
    e->setTabChangesFocus(true);
    return e;
}

QDateEdit* dateBox(QWidget* parent, const char* name, const QDate& day, int x, int y, int w,
                   int h) {
    auto* d = unit(new QDateEdit(day, parent), name, x, y, w, h);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
    return d;
}

} // namespace

AllocationWindow::AllocationWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                                   const QStringList& unitItems, QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock) {
    // Comes before anything else is set up: when it throws, the object was never completed, so the
    // destructor does not run and allocationWindowOpen keeps its value.
    m_connection = Connection::open(m_state.databasePath, QStringLiteral("AllocationWindow"));
    setObjectName(QStringLiteral("AllocationWindow"));
    setWindowTitle(QString());
    // Closing deletes the window, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(50, 50, 524, 367);
    buildUnits();
    m_number->setFocus();
    m_unit->addItems(unitItems);
    // Filling an empty combo box selects its first item; -1 clears that, so the unit starts blank
    // rather than as the first one in the list.
    m_unit->setCurrentIndex(-1);
}

AllocationWindow::~AllocationWindow() {
    m_state.allocationWindowOpen = false;
}

void AllocationWindow::buildUnits() {
    label(this, "标签1", QStringLiteral("单位名称："), 30, 8, 64, 16);
    m_unit = unit(new QComboBox(this), "组合框2", 96, 8, 152, 20);
    m_unit->setEditable(true);
    m_unit->setInsertPolicy(QComboBox::NoInsert);
    TextFit::showWholeTexts(*m_unit);
    label(this, "标签2", QStringLiteral("项目名称："), 35, 40, 64, 16);
    m_project = edit(this, "编辑框2", 96, 40, 152, 20, Qt::ClickFocus);
    label(this, "标签3", QStringLiteral("指标来源："), 35, 72, 72, 16);
    m_source = edit(this, "编辑框3", 96, 72, 152, 20, Qt::ClickFocus);
    label(this, "标签4", QStringLiteral("分类科目ID："), 17, 104, 76, 16);
    m_subjectCode = edit(this, "编辑框1", 96, 104, 152, 20);
    label(this, "标签14", QStringLiteral("分类科目名称："), 4, 136, 89, 16);
    m_subjectName = edit(this, "编辑框4", 96, 136, 152, 20);
    label(this, "标签13", QStringLiteral("资金分类："), 16, 168, 84, 16);
    m_economic = edit(this, "编辑框13", 96, 168, 152, 20);
    label(this, "标签8", QStringLiteral("预算指标："), 16, 200, 84, 16);
    m_budget = edit(this, "编辑框5", 96, 200, 152, 20, Qt::NoFocus);
    label(this, "标签7", QStringLiteral("已下达："), 14, 232, 86, 16);
    m_allocated = edit(this, "编辑框6", 96, 232, 152, 20, Qt::NoFocus);
    label(this, "标签6", QStringLiteral("指标结余："), 22, 264, 77, 16);
    m_balance = edit(this, "编辑框7", 96, 264, 152, 20, Qt::NoFocus);
    // lies over the three amounts so that they cannot be clicked into
    label(this, "透明标签1", QString(), 96, 200, 160, 88)->raise();

    label(this, "标签11", QStringLiteral("指示批文："), 264, 8, 68, 16);
    m_number = unit(new QComboBox(this), "组合框1", 328, 8, 180, 20);
    m_number->setEditable(true);
    m_number->setInsertPolicy(QComboBox::NoInsert);
    m_number->lineEdit()->installEventFilter(this);
    label(this, "标签12", QString(), 330, 60, 192, 12);
    label(this, "标签5", QStringLiteral("下达指标额："), 251, 40, 80, 16);
    m_amount = edit(this, "编辑框8", 328, 40, 180, 20);
    makeAmountBox(m_amount, true);
    label(this, "标签9", QStringLiteral("内容："), 280, 80, 49, 16);
    m_content = memo(this, "编辑框9", 328, 73, 180, 103);
    label(this, "标签10", QStringLiteral("备注："), 290, 192, 40, 16);
    m_remark = memo(this, "编辑框10", 328, 184, 180, 100);

    m_button =
        unit(new QPushButton(captionFor(AllocationMode::New), this), "销售确认", 224, 296, 96, 32);
    m_button->setAutoDefault(false);
    m_keys = new MainButton(m_button);
    m_keys->box(WriteOutcome::amountField(0), m_amount);
    auto* compose =
        unit(new QPushButton(QStringLiteral("编文号"), this), "编文号", 440, 304, 56, 24);
    compose->setAutoDefault(false);
    compose->setVisible(false);
    auto* search =
        unit(new QPushButton(QStringLiteral("搜索类别"), this), "搜索类别", 352, 304, 72, 24);
    search->setAutoDefault(false);
    search->setVisible(false);

    m_date = dateBox(this, "日期框1", m_clock.today(), 96, 312, 112, 20);
    m_date->setVisible(false);
    m_date->setEnabled(false);
    m_snapshot = edit(this, "编辑框12", 80, 336, 128, 16);
    m_snapshot->setVisible(false);
    m_oldAmount = edit(this, "编辑框11", 528, 40, 48, 24);
    m_oldAmount->setValidator(new AmountValidator(true, m_oldAmount));
    m_oldAmount->setVisible(false);
    // beyond the right edge of the client area
    m_allocationId = edit(this, "编辑框17", 528, 112, 72, 16, Qt::NoFocus);
    m_allocationId->setText(QStringLiteral("销售id"));
    m_indicatorId = edit(this, "编辑框0", 528, 136, 104, 16, Qt::NoFocus);
    m_indicatorId->setText(QStringLiteral("库存id"));
    m_parentId = edit(this, "编辑框16", 528, 160, 56, 16, Qt::NoFocus);
    m_parentId->setText(QStringLiteral("上级ID"));
    dateBox(this, "日期框2", m_clock.today(), 528, 184, 104, 20)->setFocusPolicy(Qt::NoFocus);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("时钟1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(kCommitDelayMs);

    // the four numbered stops first, then the other fields that take focus
    QWidget* order[] = {m_amount, m_content,     m_remark,      m_button,  m_number,
                        m_unit,   m_subjectCode, m_subjectName, m_economic};
    for (size_t k = 0; k + 1 < std::size(order); ++k)
        setTabOrder(order[k], order[k + 1]);

    connect(m_button, &QPushButton::clicked, this, &AllocationWindow::armCommit);
    connect(compose, &QPushButton::clicked, this, &AllocationWindow::composeNumber);
    connect(m_timer, &QTimer::timeout, this, &AllocationWindow::commit);
}

// Asks the clock on every call, so a window left open over New Year composes its next number for
// the new year.
int AllocationWindow::year() const {
    return m_clock.today().year();
}

AllocationMode AllocationWindow::mode() const {
    return m_mode;
}

// ------------------------------------------------------------ the fields

AllocationForm AllocationWindow::form() const {
    // Texts are taken as they stand, without parsing. The amount may come with or without commas,
    // depending on whether its box has the focus.
    AllocationForm f;
    f.documentNumber = m_number->currentText();
    f.unit = m_unit->currentText();
    f.project = m_project->text();
    f.source = m_source->text();
    f.subjectCode = m_subjectCode->text();
    f.subjectName = m_subjectName->text();
    f.economic = m_economic->text();
    f.budget = m_budget->text();
    f.allocated = m_allocated->text();
    f.balance = m_balance->text();
    f.amount = m_amount->text();
    f.content = m_content->toPlainText();
    f.remark = m_remark->toPlainText();
    f.oldAmount = m_oldAmount->text();
    f.snapshot = m_snapshot->text();
    f.indicatorId = m_indicatorId->text();
    f.parentId = m_parentId->text();
    f.allocationId = m_allocationId->text();
    f.allocationDate = m_date->date();
    return f;
}

AllocationRequest AllocationWindow::request() const {
    return AllocationCommit::requestFrom(m_mode, form());
}

// Writes a form back to the boxes, except for allocationDate.
void AllocationWindow::setForm(const AllocationForm& f) {
    auto setEdit = [](QLineEdit* e, const QString& text) {
        // Setting even the same text would move the cursor and drop the undo history, so unchanged
        // boxes are left alone.
        if (e->text() != text)
            e->setText(text);
    };
    auto setMemo = [](QPlainTextEdit* e, const QString& text) {
        if (e->toPlainText() != text)
            e->setPlainText(text);
    };
    m_number->setEditText(f.documentNumber);
    m_unit->setEditText(f.unit);
    setEdit(m_project, f.project);
    setEdit(m_source, f.source);
    setEdit(m_subjectCode, f.subjectCode);
    setEdit(m_subjectName, f.subjectName);
    setEdit(m_economic, f.economic);
    setEdit(m_budget, f.budget);
    setEdit(m_allocated, f.allocated);
    setEdit(m_balance, f.balance);
    setEdit(m_amount, f.amount);
    setMemo(m_content, f.content);
    setMemo(m_remark, f.remark);
    setEdit(m_oldAmount, f.oldAmount);
    setEdit(m_snapshot, f.snapshot);
    setEdit(m_indicatorId, f.indicatorId);
    setEdit(m_parentId, f.parentId);
    setEdit(m_allocationId, f.allocationId);
}

// ----------------------------------------------------------------- loads

void AllocationWindow::loadFromLedger(const QStringList& ledgerRow, const QString& indicatorId,
                                      const QString& parentId) {
    // The enabled state of the id box serves as a flag: loadFromDetails() switches it off and
    // nothing in this class switches it on again.
    if (!m_indicatorId->isEnabled())
        return; // opened from the allocation list: it keeps its allocation
    // Has to be worked out before setForm() overwrites the box. With 12 held, a call for 12
    // rewrites the ids but keeps the fields and number, while a call for 15 loads the row and
    // composes a new number.
    const bool retarget = m_indicatorId->text() != indicatorId;
    AllocationForm f = form();
    f.indicatorId = indicatorId;
    f.parentId = parentId;
    // The owner must set the flag before calling. Otherwise the ids alone are stored, and a later
    // call with the same indicator is no longer a change and loads nothing.
    if (retarget && m_state.allocationWindowOpen)
        AllocationLoad::fromLedgerRow(f, ledgerRow);
    // Goes before composeNumber(), since f still carries the old document number and would
    // overwrite the new one.
    setForm(f);
    if (retarget && m_state.allocationWindowOpen)
        composeNumber();
}

void AllocationWindow::loadFromDetails(AllocationMode mode, const QStringList& detailsRow) {
    m_mode = mode;
    m_button->setText(captionFor(mode));
    QFont font = m_button->font();
    font.setBold(mode == AllocationMode::Delete);
    m_button->setFont(font);
    // From here on loadFromLedger() returns at once, so selecting another ledger row cannot
    // retarget this window.
    m_indicatorId->setEnabled(false);

    AllocationForm f = form();
    AllocationLoad::fromDetailsRow(f, detailsRow);
    // Shown before the indicator is looked up, so the allocation's own fields are there even when
    // the id is "0" or the lookup fails.
    setForm(f);
    if (f.indicatorId == QLatin1String("0")) {
        // the allocation is tied to no indicator: its own fields only
        if (mode == AllocationMode::Modify) {
            m_dialogs.message(this, QStringLiteral("信息错误，无法修改！"));
            // The deletion is deferred to the event loop, so this method and its caller can still
            // finish with the object.
            close();
        }
        return;
    }
    try {
        // An id that does not parse and a read that returns nothing end alike: f goes on without
        // the indicator's values, and no message appears.
        const auto id = parseId(f.indicatorId);
        if (const auto indicator =
                id ? AllocationLoad::readIndicator(*m_connection, *id) : std::nullopt)
            AllocationLoad::apply(f, *indicator);
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
    }
    // Taken after the indicator's fields are merged in and from f, so it describes the record as
    // loaded, not what the user types later. A database error above does not skip it.
    f.snapshot = AllocationLoad::fieldsText(f);
    setForm(f);
}

// ------------------------------------------------------- document number

void AllocationWindow::composeNumber() {
    QString error;
    m_number->setEditText(DocumentNumber::composeShown(m_state, *m_connection, year(), &error));
    if (!error.isEmpty())
        m_dialogs.message(this, error);
}

void AllocationWindow::enterNumberManually() {
    QString typed;
    // Cancelling and confirming an empty text both keep the present number.
    if (!m_dialogs.inputText(this, QString(), kManualPrompt, &typed) || typed.isEmpty())
        return;
    bool stored = false;
    // The number goes into the box whether or not it could be stored; a failed write to the
    // configuration merely adds a message.
    m_number->setEditText(DocumentNumber::enterManually(m_state, typed, year(), &stored));
    if (!stored)
        m_dialogs.message(this, QStringLiteral("文号无法写入配置文件“%1”。")
                                    .arg(QDir::toNativeSeparators(m_state.configPath())));
}

// ---------------------------------------------------------------- commit

void AllocationWindow::armCommit() {
    // Starting a running timer restarts its interval: presses at 0 and 15 ms give a single commit
    // at about 35 ms.
    m_timer->start();
}

void AllocationWindow::commit() {
    m_timer->stop();
    WriteOutcome outcome;
    try {
        outcome = AllocationCommit::commit(
            *m_connection, m_state, m_clock, request(),
            [this](const QString& question) { return m_dialogs.confirm(this, question); });
    } catch (const DbError& e) {
        // the commit is one transaction: a failure leaves every row as it was
        static const char16_t* const failed[] = {u"下达失败", u"修改失败", u"删除失败"};
        outcome = WriteOutcome::failedWith(QString::fromUtf16(failed[int(m_mode)]) +
                                           QStringLiteral("，数据未作任何修改：") + e.message());
    }
    if (!outcome.done()) {
        if (!outcome.message.isEmpty())
            m_dialogs.message(this, outcome.message);
        m_keys->refused(outcome);
        return;
    }
    // The window goes first; its messages then belong to its owner. close()
    // only schedules the deletion, so the rest of this runs on a live object.
    QWidget* owner = parentWidget();
    if (m_mode == AllocationMode::Delete) {
        hide();
        m_dialogs.message(owner, outcome.message);
        emit detailsChanged();
        if (outcome.ledgerChanged)
            emit ledgerChanged();
        close();
    } else {
        emit detailsChanged();
        emit ledgerChanged();
        close();
        m_dialogs.message(owner, outcome.message);
    }
    if (!outcome.note.isEmpty())
        m_dialogs.message(owner, outcome.note);
}

// ---------------------------------------------------------------- events

bool AllocationWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_number->lineEdit() && event->type() == QEvent::MouseButtonDblClick) {
        enterNumberManually();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace velmora
