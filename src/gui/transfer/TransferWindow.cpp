/*
 * Lets the user move money from one indicator to another: loadSource() sets the source, the
 * searchable chooser sets the target, and the boxes give amount, number, date and reason.
 * ChoiceModel keeps all choices and shows those that pass its filter; picking a row runs
 * targetChosen(), which copies it to m_targetId and the target boxes. commit() gathers everything
 * through request() and leaves the checks to TransferCommit. A refusal keeps the window open with
 * its input, while a stored transfer is signalled, offered for printing and followed by closing.
 */
#include "gui/transfer/TransferWindow.h"

#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/Refusals.h"
#include "core/db/SubRecordRule.h"
#include "core/money/Money.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/AmountBox.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/common/MainButton.h"
#include "gui/transfer/TransferNoticeCommands.h"

#include <QAbstractTableModel>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace velmora {

// The chooser's rows: every indicator of the ledger but the source and the
// parents with sub-records, those matching the search text shown (id, unit or project); a
// sub-record's unit is indented under a mark, as the ledger's tree shows it.
class TransferWindow::ChoiceModel : public QAbstractTableModel {
public:
    explicit ChoiceModel(QObject* parent) : QAbstractTableModel(parent) {}

    // m_shown holds indexes into m_all, so both are replaced within one model reset; the view
    // never sees indexes of the former list.
    void setChoices(std::vector<TransferChoice> choices) {
        beginResetModel();
        m_all = std::move(choices);
        refilter();
        endResetModel();
    }
    // The text is trimmed, so blanks alone count as no filter and show the whole list.
    void setFilter(const QString& text) {
        beginResetModel();
        m_text = text.trimmed();
        refilter();
        endResetModel();
    }
    // The source is no target of its own transfer.
    void setSource(qint64 id) {
        // The reset also drops the view's current row, and the selection model does this without a
        // signal; loadSource() allows for that.
        beginResetModel();
        m_source = id;
        refilter();
        endResetModel();
    }
    const TransferChoice* at(int row) const {
        // An invalid index has row -1 and gives nullptr, as does a row past the end. The pointer
        // leads into m_all and lasts until setChoices() replaces it.
        return row >= 0 && row < int(m_shown.size()) ? &m_all[m_shown[size_t(row)]] : nullptr;
    }
    // Looks through the shown rows only: an indicator hidden by the search text, or left out as
    // source or parent, gives -1 even though m_all holds it.
    int rowOf(qint64 id) const {
        for (size_t k = 0; k < m_shown.size(); ++k)
            if (m_all[m_shown[k]].id == id)
                return int(k);
        return -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A table has no child rows, so a valid parent answers 0.
        return parent.isValid() ? 0 : int(m_shown.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 4;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const TransferChoice* c = at(index.row());
        if (!c)
            return {};
        // Answered before the display test, which turns away the other roles. Column 3, the
        // balance, is set to the right.
        if (role == Qt::TextAlignmentRole)
            return index.column() == 3 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return QString::number(c->id);
        case 1:
            return c->parentMarker >= 1 ? QStringLiteral("　└ ") + c->unit : c->unit;
        case 2:
            return c->project;
        default:
            return FormatAmount(c->balance);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char16_t* names[] = {u"ID", u"单位名称", u"项目名称", u"指标结余"};
        return section >= 0 && section < 4 ? QString::fromUtf16(names[section]) : QVariant();
    }

private:
    // Must run between beginResetModel() and endResetModel(), as its callers do, since it changes
    // the row count.
    void refilter() {
        m_shown.clear();
        for (size_t k = 0; k < m_all.size(); ++k) {
            const TransferChoice& c = m_all[k];
            // neither the source nor an indicator that moves only with its
            // sub-records
            if (c.id == m_source || !SubRecordRule::movesByItself(c.subCount))
                continue;
            // An id must match whole, while unit and project match on any part in any case: "12"
            // finds id 12 but not id 112, unless the unit or project of 112 contains "12".
            if (m_text.isEmpty() || QString::number(c.id) == m_text ||
                c.unit.contains(m_text, Qt::CaseInsensitive) ||
                c.project.contains(m_text, Qt::CaseInsensitive))
                m_shown.push_back(k);
        }
    }

    std::vector<TransferChoice> m_all;
    // One index into m_all for each shown row, in the order of m_all.
    std::vector<size_t> m_shown;
    QString m_text;
    // Stays 0 until loadSource() names a source.
    qint64 m_source = 0;
};

namespace {

// For values that code fills in; the user can still select and copy the text.
QLineEdit* shownBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setReadOnly(true);
    return box;
}

QLineEdit* typedBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromUtf8(name));
    return box;
}

} // namespace

// Builds the window without a source: m_sourceId stays empty until loadSource() succeeds, and a
// request made before then carries none. Errors from opening the connection or reading the choices
// leave the constructor.
TransferWindow::TransferWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                               QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock),
      m_opener(&DesktopFileOpener()) {
    setObjectName(QStringLiteral("TransferWindow"));
    setWindowTitle(QStringLiteral("指标调剂"));
    m_connection = Connection::open(m_state.databasePath, QStringLiteral("TransferWindow"));
    resize(720, 560);

    m_sourceIdBox = shownBox(this, "调出ID");
    m_sourceUnit = shownBox(this, "调出单位");
    m_sourceProject = shownBox(this, "调出项目");
    m_sourceBalance = shownBox(this, "调出结余");
    m_search = typedBox(this, "调入查找");
    m_search->setPlaceholderText(QStringLiteral("输入ID、单位名称或项目名称查找"));
    m_chooser = new QTableView(this);
    m_chooser->setObjectName(QStringLiteral("调入指标"));
    m_choices = new ChoiceModel(this);
    // The view gets its selection model here, so the connection to selectionModel() further down
    // has to come after this call.
    m_chooser->setModel(m_choices);
    m_chooser->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_chooser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_chooser->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_chooser->verticalHeader()->hide();
    m_chooser->verticalHeader()->setDefaultSectionSize(22);
    m_chooser->horizontalHeader()->setStretchLastSection(true);
    m_chooser->setColumnWidth(0, 60);
    m_chooser->setColumnWidth(1, 200);
    m_chooser->setColumnWidth(2, 260);
    m_targetIdBox = shownBox(this, "调入ID");
    m_targetUnit = shownBox(this, "调入单位");
    m_targetProject = shownBox(this, "调入项目");
    m_targetBalance = shownBox(this, "调入结余");
    m_amount = typedBox(this, "调剂金额");
    makeAmountBox(m_amount, true);
    m_amount->setAlignment(Qt::AlignRight);
    m_number = shownBox(this, "调剂文号");
    auto* compose = new QPushButton(QStringLiteral("编文号"), this);
    compose->setObjectName(QStringLiteral("编文号"));
    auto* manual = new QPushButton(QStringLiteral("手工编号"), this);
    manual->setObjectName(QStringLiteral("手工编号"));
    m_reason = typedBox(this, "调剂理由");
    // Starts on the clock's day, the same clock that gives the year of the number.
    m_date = new QDateEdit(m_clock.today(), this);
    m_date->setObjectName(QStringLiteral("调剂日期"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_commit = new QPushButton(QStringLiteral("确定调剂"), this);
    m_commit->setObjectName(QStringLiteral("确定调剂"));
    // Takes the button out of the dialog's own rule for Enter; its keys are left to the MainButton
    // made below.
    m_commit->setDefault(false);
    m_commit->setAutoDefault(false);

    // Puts a caption and its box in one row. The label's object name is built from the box's, as
    // "标签调出ID" for the box "调出ID", so a box must be named before it comes here.
    const auto pair = [this](const QString& caption, QWidget* box) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(caption, this);
        label->setObjectName(QStringLiteral("标签") + box->objectName());
        label->setMinimumWidth(60);
        row->addWidget(label);
        row->addWidget(box, 1);
        return row;
    };
    auto* layout = new QVBoxLayout(this);
    auto* source = new QGridLayout;
    auto* sourceCaption = new QLabel(QStringLiteral("调出指标"), this);
    sourceCaption->setObjectName(QStringLiteral("标签调出指标"));
    source->addWidget(sourceCaption, 0, 0);
    source->addLayout(pair(QStringLiteral("ID"), m_sourceIdBox), 0, 1);
    source->addLayout(pair(QStringLiteral("单位名称"), m_sourceUnit), 0, 2);
    source->addLayout(pair(QStringLiteral("项目名称"), m_sourceProject), 1, 1, 1, 2);
    source->addLayout(pair(QStringLiteral("指标结余"), m_sourceBalance), 1, 3);
    layout->addLayout(source);
    layout->addLayout(pair(QStringLiteral("调入指标"), m_search));
    layout->addWidget(m_chooser, 1);
    auto* target = new QGridLayout;
    target->addLayout(pair(QStringLiteral("ID"), m_targetIdBox), 0, 1);
    target->addLayout(pair(QStringLiteral("单位名称"), m_targetUnit), 0, 2);
    target->addLayout(pair(QStringLiteral("项目名称"), m_targetProject), 1, 1, 1, 2);
    target->addLayout(pair(QStringLiteral("指标结余"), m_targetBalance), 1, 3);
    auto* targetCaption = new QLabel(QStringLiteral("已选调入"), this);
    targetCaption->setObjectName(QStringLiteral("标签已选调入"));
    target->addWidget(targetCaption, 0, 0);
    layout->addLayout(target);
    // Kept in a variable because two buttons are still added behind the box; the row joins the
    // window layout further down.
    auto* number = pair(QStringLiteral("文号"), m_number);
    number->addWidget(compose);
    number->addWidget(manual);
    auto* money = new QHBoxLayout;
    money->addLayout(pair(QStringLiteral("调剂金额"), m_amount), 1);
    money->addLayout(pair(QStringLiteral("调剂日期"), m_date));
    layout->addLayout(money);
    layout->addLayout(number);
    layout->addLayout(pair(QStringLiteral("调剂理由"), m_reason));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_commit);
    layout->addLayout(buttons);

    // Read once, when the window opens: the balances in the chooser are those of that moment and
    // are not refreshed later.
    m_choices->setChoices(TransferStore::choices(*m_connection));
    connect(m_search, &QLineEdit::textChanged, this, &TransferWindow::setFilter);
    // The lambda drops the signal's two indexes; targetChosen() asks the view for its current row,
    // which also lets other code call it.
    connect(m_chooser->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { targetChosen(); });
    connect(compose, &QPushButton::clicked, this, &TransferWindow::composeNumber);
    connect(manual, &QPushButton::clicked, this, &TransferWindow::enterNumberManually);
    connect(m_commit, &QPushButton::clicked, this, &TransferWindow::commit);
    m_commitKeys = new MainButton(m_commit);
    // Ties the amount box to the field by which an outcome refers to the amount; commit() passes
    // refused outcomes to the same object.
    m_commitKeys->box(WriteOutcome::amountField(0), m_amount);
    // Comes last because it writes to m_number, uses the connection and may show a message.
    composeNumber();
}

TransferWindow::~TransferWindow() = default;

int TransferWindow::year() const {
    // The number's year follows the clock, whatever day stands in m_date.
    return m_clock.today().year();
}

// Both checks come before any member or box is changed, so after a false the former source is
// still in place, in the boxes as in m_sourceId.
bool TransferWindow::loadSource(qint64 id) {
    try {
        const auto side = TransferStore::side(*m_connection, id);
        if (!side) {
            m_dialogs.message(this, QStringLiteral("该指标（ID %1）已不存在！").arg(id));
            return false;
        }
        // The same rule that keeps parents out of the chooser: an indicator with sub-records moves
        // only through them, so it can be neither source nor target.
        if (!SubRecordRule::movesByItself(side->subCount)) {
            m_dialogs.message(this, refusalText(RefusalCode::TransferSourceHasSubRecords));
            return false;
        }
        m_sourceId = id;
        // Takes the new source out of the chooser and brings the former one back, if it passes the
        // filter.
        m_choices->setSource(id);
        // The chooser has lost its current row without a signal, so targetChosen() is called by
        // hand; it finds no row and empties the target. Any other target stays chosen, although
        // its row is no longer marked.
        if (m_targetId == id) // the new source was the target chosen
            targetChosen();
        m_sourceIdBox->setText(QString::number(id));
        m_sourceUnit->setText(side->unit);
        m_sourceProject->setText(side->project);
        m_sourceBalance->setText(FormatAmount(side->balance));
        return true;
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return false;
    }
}

// Keeps the search box and the filter alike. With a new text the first call only sets the box;
// textChanged then calls again with equal texts, and that second call filters, so the recursion
// ends after one step.
void TransferWindow::setFilter(const QString& text) {
    if (m_search->text() != text)
        m_search->setText(text); // comes back here through textChanged
    else
        m_choices->setFilter(text);
}

// False also when the search text hides the indicator; the target chosen before then stays.
bool TransferWindow::chooseTarget(qint64 id) {
    const int row = m_choices->rowOf(id);
    if (row < 0)
        return false;
    // Moving the current row emits currentRowChanged, which runs targetChosen() and fills the
    // target boxes.
    m_chooser->setCurrentIndex(m_choices->index(row, 0));
    m_chooser->scrollTo(m_choices->index(row, 0));
    return true;
}

// Copies the chooser's current row into m_targetId and the four boxes, or empties them all
// together when there is none, so the boxes never show a target that the request would not carry.
void TransferWindow::targetChosen() {
    const TransferChoice* c = m_choices->at(m_chooser->currentIndex().row());
    m_targetId = c ? std::optional<qint64>(c->id) : std::nullopt;
    m_targetIdBox->setText(c ? QString::number(c->id) : QString());
    m_targetUnit->setText(c ? c->unit : QString());
    m_targetProject->setText(c ? c->project : QString());
    m_targetBalance->setText(c ? FormatAmount(c->balance) : QString());
}

// Replaces whatever number the box held, and does so before an error is told.
void TransferWindow::composeNumber() {
    QString error;
    m_number->setText(DocumentNumber::composeShown(m_state, *m_connection, year(), &error));
    if (!error.isEmpty())
        m_dialogs.message(this, error);
}

// Cancelling or entering nothing keeps the number already shown.
void TransferWindow::enterNumberManually() {
    QString typed;
    if (!m_dialogs.inputText(this, QString(), QStringLiteral("请输入文号的号码："), &typed) ||
        typed.isEmpty())
        return;
    bool stored = false;
    // The number is used even when it could not be written to the settings file; the message then
    // tells only that it was not stored there.
    m_number->setText(DocumentNumber::enterManually(m_state, typed, year(), &stored));
    if (!stored)
        m_dialogs.message(this, QStringLiteral("文号无法写入配置文件“%1”。")
                                    .arg(QDir::toNativeSeparators(m_state.configPath())));
}

// Gathers the boxes without judging them: a missing source or target travels as an empty optional.
// A blank amount is not parsed and keeps the request's default.
TransferRequest TransferWindow::request() const {
    TransferRequest r;
    r.sourceId = m_sourceId;
    r.targetId = m_targetId;
    if (!m_amount->text().trimmed().isEmpty())
        r.amount = Money::parse(m_amount->text());
    r.documentNumber = m_number->text();
    r.reason = m_reason->text();
    r.day = m_date->date();
    return r;
}

// The request is built inside the try block from the boxes as they stand at the click.
void TransferWindow::commit() {
    WriteOutcome outcome;
    try {
        outcome = TransferCommit::commitNew(*m_connection, m_state, m_clock, request());
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    // The window stays open so the input can be corrected. The message may be empty, but the
    // outcome goes to m_commitKeys either way.
    if (!outcome.done()) {
        if (!outcome.message.isEmpty())
            m_dialogs.message(this, outcome.message);
        m_commitKeys->refused(outcome);
        return;
    }
    // Sent as soon as the transfer is stored, before the messages below wait for the user, so the
    // ledger's view need not wait for them.
    emit ledgerChanged(outcome.changed.indicators);
    QString text = outcome.message;
    if (!outcome.note.isEmpty())
        text += QLatin1Char('\n') + outcome.note;
    m_dialogs.message(this, text);
    if (m_dialogs.confirm(this, QStringLiteral("是否打印调剂通知单？"))) {
        try {
            // The notice is made from the record read back by its id, not from the boxes. If it is
            // not found, no notice appears; a database error here is only told, as the transfer is
            // already stored.
            if (const auto record = TransferStore::find(*m_connection, outcome.transferId))
                TransferNoticeCommands::show(this, m_dialogs, *m_opener, m_state, *record, true);
        } catch (const DbError& e) {
            m_dialogs.message(this, e.message());
        }
    }
    // Reached whether the notice was printed, declined or failed: the stored transfer must not be
    // committed again from this window.
    close();
}

} // namespace velmora
