/*
 * Builds a form for one indicator, loads it from the ledger's current row and hands what it holds
 * to IndicatorSave::save. The text boxes are registered in m_texts under their ledger column keys,
 * and that one list drives loading, lookup values, box widths, the request and the focus after a
 * refusal. A change of the hidden record id starts a short timer whose end runs prefill, which
 * also takes the snapshot that goes along with the save. A write that was done refreshes the
 * ledger before the window reports it and perhaps closes.
 */
#include "gui/entry/IndicatorEntryWindow.h"

#include "core/db/Connection.h"
#include "core/db/ValueText.h"
#include "core/ledger/Formats.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/Lookups.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/AmountBox.h"
#include "gui/common/Dialogs.h"
#include "gui/common/LedgerAccess.h"
#include "gui/common/MainButton.h"
#include "gui/common/TextFit.h"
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

constexpr int kWidth = 538;
constexpr int kComboWidth = 150;
// where the right column begins
constexpr int kRightColumn = 250;

QComboBox* entryCombo(QWidget* p, const char* name, bool editable, int x, int y) {
    auto* c = unit(new QComboBox(p), name, x, y, kComboWidth, 20);
    c->setEditable(editable);
    return c;
}

// QStringList::value gives an empty string for a column the row does not have, so a short or empty
// row loads as blanks instead of failing.
QString cell(const QStringList& row, int column) {
    return row.value(column);
}

// The three kinds of box registered through typed() are told apart here by cast; another kind of
// widget would read as an empty text.
QString boxText(const QWidget* box) {
    if (const auto* c = qobject_cast<const QComboBox*>(box))
        return c->currentText();
    if (const auto* t = qobject_cast<const QPlainTextEdit*>(box))
        return t->toPlainText();
    if (const auto* l = qobject_cast<const QLineEdit*>(box))
        return l->text();
    return QString();
}

// A combo box that offers fixed values keeps its choice for a text it does
// not offer.
void setBoxText(QWidget* box, const QString& text) {
    if (auto* c = qobject_cast<QComboBox*>(box)) {
        if (c->isEditable())
            c->setCurrentText(text);
        else if (const int at = c->findText(text); at >= 0)
            c->setCurrentIndex(at);
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(box)) {
        t->setPlainText(text);
    } else if (auto* l = qobject_cast<QLineEdit*>(box)) {
        l->setText(text);
    }
}

// What a new indicator does not take over from the row it starts from.
bool keptForNew(int key) {
    return key != Remark;
}

QComboBox* fixedCombo(QWidget* p, const char* name, const QStringList& items, int x, int y) {
    QComboBox* c = entryCombo(p, name, false, x, y);
    c->addItems(items);
    // Adding items to an empty combo box selects the first one. Taking the selection back leaves
    // the box blank until a row is loaded or the clerk chooses, so no value is stored merely by
    // default.
    c->setCurrentIndex(-1);
    return c;
}

} // namespace

IndicatorEntryWindow::IndicatorEntryWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                                           LedgerAccess& ledger, QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock), m_ledger(ledger) {
    setObjectName(QStringLiteral("IndicatorEntryWindow"));
    setWindowTitle(QString());
    setGeometry(50, 50, kWidth, 280);
    setFixedSize(kWidth, 280);

    // the texts, in the order a row is loaded (the code before the name)
    label(this, "标签1", QStringLiteral("单位名称："), 32, 16, 72, 16);
    typed(Unit, entryCombo(this, "组合框1", true, 97, 16));
    label(this, "标签2", QStringLiteral("项目名称："), 32, 48, 72, 16);
    typed(Project, entryCombo(this, "组合框2", true, 97, 48));
    label(this, "标签3", QStringLiteral("指标来源："), 32, 80, 72, 16);
    typed(Source, fixedCombo(this, "组合框3", kSources, 97, 80));
    label(this, "标签12", QStringLiteral("分类科目ID："), 18, 112, 76, 16);
    typed(SubjectCode, entryCombo(this, "组合框6", true, 96, 112));
    label(this, "标签4", QStringLiteral("分类科目名称："), 3, 144, 89, 16);
    typed(Subject, entryCombo(this, "组合框4", true, 97, 144));
    label(this, "标签11", QStringLiteral("经济分类："), 32, 176, 67, 16);
    typed(Economic, fixedCombo(this, "组合框5", kEconomic, 96, 176));

    label(this, "标签9", QStringLiteral("上年结转："), 279, 16, 72, 16);
    m_amounts[0] = unit(new QLineEdit(this), "编辑框1", 344, 16, 150, 20);
    label(this, "标签8", QStringLiteral("年初预算安排："), 251, 48, 92, 16);
    m_amounts[1] = unit(new QLineEdit(this), "编辑框2", 344, 48, 150, 20);
    label(this, "标签7", QStringLiteral("调整预算："), 279, 80, 72, 16);
    m_amounts[2] = unit(new QLineEdit(this), "编辑框3", 344, 80, 150, 20);
    label(this, "标签6", QStringLiteral("本年追加："), 279, 112, 67, 16);
    m_amounts[3] = unit(new QLineEdit(this), "编辑框4", 344, 112, 150, 20);
    // With numbersOnly false the boxes limit only the length of what is typed, not its characters;
    // request() later turns the text into an amount.
    for (QLineEdit* box : m_amounts)
        makeAmountBox(box, false);
    label(this, "标签10", QStringLiteral("备注："), 306, 144, 36, 16);
    auto* remark = unit(new QPlainTextEdit(this), "编辑框6", 344, 144, 150, 52);
    // A plain text edit would otherwise take Tab as a character, and the keyboard could not leave
    // the remark for the next box.
    remark->setTabChangesFocus(true);
    typed(Remark, remark);

    // The two check boxes share a corner of the window: one above the other,
    // so both can be seen and clicked.
    m_asSubRecord = unit(new QCheckBox(QStringLiteral("下级"), this), "选择框1", 321, 206, 152, 16);
    m_asSubRecord->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // Tab passes over this box and a click on it leaves the focus where it was, in the box being
    // typed in.
    m_asSubRecord->setFocusPolicy(Qt::NoFocus);
    m_closeAfter =
        unit(new QCheckBox(QStringLiteral("修改后关闭此窗口"), this), "选择框2", 321, 228, 152, 16);
    m_closeAfter->setChecked(true);
    m_saveButton = unit(new QPushButton(kNewCaption, this), "进货入库", 217, 208, 88, 32);
    // In a QDialog a push button is an auto-default button, so Enter in a line edit would start
    // the save. Enter on the button itself still works, through MainButton's event filter.
    m_saveButton->setAutoDefault(false);

    auto* search =
        unit(new QPushButton(QStringLiteral("搜索类别"), this), "搜索类别", 200, 264, 72, 24);
    search->setVisible(false);
    // These hidden boxes carry the window's state rather than show it: request() reads the id, the
    // snapshot and the entry date back from them.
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
    // Each change restarts the single shot, so several changes within 10 ms end in one prefill.
    // The timer fires only from the event loop, which gives whoever opens the window time to call
    // setMode() after the constructor.
    connect(m_recordId, &QLineEdit::textChanged, this, [this] { m_timer->start(); });
    connect(m_saveButton, &QPushButton::clicked, this, &IndicatorEntryWindow::save);
    m_keys = new MainButton(m_saveButton);
    const LedgerColumns::Layout& layout = LedgerColumns::Layout::standard();
    // A refusal names its field by the stored name, so the boxes are registered under the layout's
    // stored names and not under their column keys.
    for (const TextBox& text : m_texts)
        m_keys->box(layout.storedName(text.key), text.box);
    for (int k = 0; k < 4; ++k)
        m_keys->box(WriteOutcome::amountField(k), m_amounts[k]);
    // Runs once all the direct children exist and before anything is widened, so the positions
    // kept are the original ones. An amount box at 344 is recorded; the save button at 217 is not
    // and stays in place.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->x() >= kRightColumn)
            m_rightColumn.emplace_back(child, child->x());
    for (const TextBox& text : m_texts)
        if (auto* c = qobject_cast<QComboBox*>(text.box))
            TextFit::showWholeTexts(*c);
    connect(search, &QPushButton::clicked, this, &IndicatorEntryWindow::fillLookupLists);

    // creation
    if (m_ledger.ledgerRowCount() > kHeaderRows)
        m_recordId->setText(cell(m_ledger.currentLedgerRow(), Id));
    // Comes before fillLookupLists(), which reads through this connection.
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

// Changes the mode and the button's caption, but loads nothing. prefill() looks at the mode when
// its timer ends, so a mode set after that does not bring in the amounts or the remark.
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
// Loads the form only indirectly, through textChanged and the timer. Setting the id the box
// already holds emits no signal and so starts no prefill.
void IndicatorEntryWindow::setRecordId(const QString& id) {
    m_recordId->setText(id);
}
void IndicatorEntryWindow::setParentId(const QString& id) {
    m_parentId->setText(id);
}

// The order of these calls is the order in which prefill() loads the boxes and fillLookupLists()
// fills them.
QWidget* IndicatorEntryWindow::typed(int key, QWidget* box) {
    m_texts.push_back({key, box});
    return box;
}

void IndicatorEntryWindow::fillLookupLists() {
    const LedgerColumns::Layout& layout = LedgerColumns::Layout::standard();
    try {
        for (const TextBox& text : m_texts) {
            auto* box = qobject_cast<QComboBox*>(text.box);
            if (!box || !box->isEditable())
                continue;
            // The lookup names its column by a single character, the first of the stored name, so
            // a key registered for an editable box needs a stored name that is not empty.
            const char column = layout.storedName(text.key).at(0).toLatin1();
            // clear() also empties the edit field of an editable box, so the text typed or loaded
            // is put aside and set again after the list is filled.
            const QString keep = box->currentText();
            box->clear();
            // A blank choice comes first with the number 0; the values found follow with 1, 2 and
            // so on as their item data.
            box->addItem(QString(), 0);
            int row = 0;
            for (const QString& value : Lookups::distinctIndicatorValues(*m_connection, column))
                box->addItem(value, ++row);
            box->setCurrentText(keep);
        }
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
    }
    fitTexts();
}

void IndicatorEntryWindow::fitTexts() {
    int wanted = kComboWidth;
    std::vector<QComboBox*> combos;
    for (const TextBox& text : m_texts)
        if (auto* c = qobject_cast<QComboBox*>(text.box)) {
            combos.push_back(c);
            wanted = std::max(wanted, TextFit::wholeTextWidth(*c));
        }
    const QRect area = TextFit::availableArea(*this);
    // beyond what the screen has room for, the lists and tooltips show the rest
    const int room = area.isEmpty() ? wanted : area.width() - 16 - (kWidth - kComboWidth);
    // The widest need sets one width for all the combo boxes, never below 150. If one needs 230 on
    // a screen 600 wide, room is 600 - 16 - 388 = 196 and extra is 46; on a screen 1920 wide extra
    // is the full 80.
    const int extra = std::max(0, std::min(wanted, room) - kComboWidth);
    for (QComboBox* c : combos)
        c->resize(kComboWidth + extra, c->height());
    // Moves from the recorded position, not the present one, so repeated calls do not add up and
    // an extra of 0 brings the column back.
    for (const auto& [widget, left] : m_rightColumn)
        widget->move(left + extra, widget->y());
    setFixedSize(kWidth + extra, height());
}

void IndicatorEntryWindow::prefill() {
    m_timer->stop();
    const QStringList row = m_ledger.currentLedgerRow();
    // Without a current data row the form keeps what it holds, and no new snapshot is taken.
    if (row.isEmpty())
        return;
    const LedgerColumns::Layout& layout = LedgerColumns::Layout::standard();
    for (const TextBox& text : m_texts) {
        if (mode() == EntryMode::New && !keptForNew(text.key))
            continue;
        QString value = cell(row, text.key);
        // a cell that shows the code before the name: the name alone
        if (layout.column(text.key)->value == LedgerColumns::Value::CodeAndName) {
            const QString code = cell(row, layout.codeColumn());
            if (!code.isEmpty())
                value.remove(code, Qt::CaseSensitive);
        }
        setBoxText(text.box, value);
    }
    // Relies on the four amount columns having consecutive keys from LastYear on, in the order of
    // the boxes. A new indicator's amounts are left as they are.
    if (mode() != EntryMode::New)
        for (int k = 0; k < 4; ++k)
            m_amounts[k]->setText(cell(row, LastYear + k));
    if (!m_recordId->text().isEmpty())
        m_asSubRecord->setText(QStringLiteral("作为'") + m_recordId->text() +
                               QStringLiteral("'下级"));
    // the snapshot holds the texts as loaded, before the focus strips the
    // separators from the first amount box
    m_snapshot->setText(IndicatorSave::snapshot(request()));
    // The texts just loaded may be wider than those the boxes were last measured for.
    fitTexts();
    m_amounts[0]->setFocus();
}

// Serves both prefill(), for the snapshot, and save(), so both see the boxes read in the same way.
// While prefill() runs, the snapshot field still holds the previous text.
IndicatorRequest IndicatorEntryWindow::request() const {
    IndicatorRequest r;
    r.mode = m_mode;
    for (const TextBox& text : m_texts)
        r.fields[text.key] = boxText(text.box);
    for (size_t k = 0; k < 4; ++k) {
        // The amount goes along twice, as the text shown and as the value parsed from it.
        r.shownAmounts[k] = m_amounts[k]->text();
        r.fields.amounts[k] = ParseAmount(r.shownAmounts[k]);
    }
    r.recordId = parseId(m_recordId->text());
    r.snapshot = m_snapshot->text();
    r.entryDate = m_entryDate->date();
    r.asSubRecord = m_asSubRecord->isChecked();
    return r;
}

void IndicatorEntryWindow::save() {
    WriteOutcome result;
    try {
        // The save may need an answer from the clerk; the callback asks it over this window, so
        // the writing code needs no dialog of its own.
        result = IndicatorSave::save(
            *m_connection, request(), m_state.currentUser, m_clock.now(),
            [this](const QString& question) { return m_dialogs.confirm(this, question); });
    } catch (const DbError& e) {
        // A database error becomes an ordinary failed outcome, so it takes the same path as a
        // refusal: message, focus, and a window that stays open with its texts.
        result =
            WriteOutcome::failedWith(QStringLiteral("保存失败，数据未作任何修改：") + e.message());
    }
    if (!result.done()) {
        if (!result.message.isEmpty())
            m_dialogs.message(this, result.message);
        // Follows the message box, so the focus is placed once that box is gone.
        m_keys->refused(result);
        return;
    }
    // The ledger is read again before the message appears, so it already shows the change while
    // the clerk reads it.
    m_ledger.refreshLedger();
    m_dialogs.message(this, result.message);
    if (m_closeAfter->isChecked())
        close();
}

} // namespace velmora
