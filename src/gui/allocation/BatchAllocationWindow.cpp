#include "gui/allocation/BatchAllocationWindow.h"

#include "core/allocation/DocumentNumber.h"
#include "core/db/BatchStore.h"
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/import/Workbook.h"
#include "core/reports/BatchNotices.h"
#include "core/reports/Report.h"
#include "core/reports/ReportWorkbook.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/common/MainButton.h"
#include "gui/reports/ReportCommands.h"
#include "gui/reports/ReportPreview.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

namespace velmora {

namespace {

const QColor kMarkedRow(255, 226, 226);
const QColor kMarkText(190, 0, 0);

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    return b;
}

QString indicatorText(const BatchIndicator& i) {
    return QStringLiteral("ID %1").arg(i.id);
}

} // namespace

BatchAllocationWindow::BatchAllocationWindow(AppState& state, Dialogs& dialogs, const Clock& clock,
                                             FileOpener& opener, QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock), m_opener(opener) {
    m_connection = Connection::open(m_state.databasePath, QStringLiteral("BatchAllocationWindow"));
    setObjectName(QStringLiteral("BatchAllocationWindow"));
    setWindowTitle(QStringLiteral("批量下达"));
    setAttribute(Qt::WA_DeleteOnClose);
    build();
    composeNumber();
    fill();
    resize(980, 560);
}

BatchAllocationWindow::~BatchAllocationWindow() = default;

int BatchAllocationWindow::year() const {
    return m_clock.today().year();
}

void BatchAllocationWindow::build() {
    auto* top = new QHBoxLayout;
    m_fromSheet = button(this, "从Excel读取", QStringLiteral("从Excel读取..."));
    m_delete = button(this, "删除行", QStringLiteral("删除行"));
    top->addWidget(m_fromSheet);
    top->addWidget(m_delete);
    top->addSpacing(24);
    m_oneNumber = new QRadioButton(QStringLiteral("整批一个文号"), this);
    m_oneNumber->setObjectName(QStringLiteral("整批一个文号"));
    m_perRow = new QRadioButton(QStringLiteral("每行一个文号"), this);
    m_perRow->setObjectName(QStringLiteral("每行一个文号"));
    auto* group = new QButtonGroup(this);
    group->addButton(m_oneNumber);
    group->addButton(m_perRow);
    m_oneNumber->setChecked(true);
    top->addWidget(m_oneNumber);
    top->addWidget(m_perRow);
    auto* numberLabel = new QLabel(QStringLiteral("文号："), this);
    top->addWidget(numberLabel);
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("文号"));
    m_number->setMinimumWidth(220);
    top->addWidget(m_number, 1);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("批量明细"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("行"), QStringLiteral("单位名称"),
                                        QStringLiteral("指标"), QStringLiteral("指标单位"),
                                        QStringLiteral("项目名称"), QStringLiteral("金额"),
                                        QStringLiteral("内容"), QStringLiteral("备注"),
                                        QStringLiteral("下达后结余"), QStringLiteral("标记")});
    m_table->verticalHeader()->setVisible(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    const int widths[] = {36, 110, 120, 90, 90, 96, 100, 80, 96, 130};
    for (int c = 0; c < ColumnCount; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto* bottom = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("行数"));
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("合计"));
    QFont bold = m_total->font();
    bold.setBold(true);
    m_total->setFont(bold);
    m_save = button(this, "确定下达", QStringLiteral("确定下达"));
    m_print = button(this, "打印通知单", QStringLiteral("打印通知单"));
    m_export = button(this, "导出通知单", QStringLiteral("导出通知单"));
    auto* closeButton = button(this, "关闭", QStringLiteral("关闭"));
    m_print->setEnabled(false);
    m_export->setEnabled(false);
    bottom->addWidget(m_count);
    bottom->addSpacing(24);
    bottom->addWidget(m_total);
    bottom->addStretch(1);
    bottom->addWidget(m_save);
    bottom->addWidget(m_print);
    bottom->addWidget(m_export);
    bottom->addWidget(closeButton);

    auto* box = new QVBoxLayout(this);
    box->addLayout(top);
    box->addWidget(m_table, 1);
    box->addLayout(bottom);

    connect(m_fromSheet, &QPushButton::clicked, this, &BatchAllocationWindow::chooseSheet);
    connect(m_delete, &QPushButton::clicked, this, &BatchAllocationWindow::deleteSelectedRows);
    connect(m_save, &QPushButton::clicked, this, &BatchAllocationWindow::save);
    m_saveKeys = new MainButton(m_save);
    connect(m_print, &QPushButton::clicked, this, &BatchAllocationWindow::printNotices);
    connect(m_export, &QPushButton::clicked, this, &BatchAllocationWindow::exportNotices);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    connect(m_table, &QTableWidget::cellChanged, this, &BatchAllocationWindow::cellEdited);
}

void BatchAllocationWindow::composeNumber() {
    QString error;
    m_number->setText(DocumentNumber::composeShown(m_state, *m_connection, year(), &error));
    if (!error.isEmpty())
        m_dialogs.message(this, error);
}

// ------------------------------------------------------------------ rows

void BatchAllocationWindow::loadIndicators(const std::vector<qint64>& ids) {
    if (m_saved)
        return;
    try {
        std::vector<BatchLine> lines = BatchAllocation::fromIndicators(*m_connection, ids);
        m_lines.insert(m_lines.end(), lines.begin(), lines.end());
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
    }
    fill();
}

void BatchAllocationWindow::chooseSheet() {
    const QString path = m_dialogs.openFile(
        this, QStringLiteral("选择Excel文件"),
        QStringLiteral("Excel工作簿 (*.xls *.xlsx);;Excel 97-2003 工作簿 (*.xls);;Excel 工作簿 "
                       "(*.xlsx)"),
        QString());
    if (!path.isEmpty())
        loadSheet(path);
}

bool BatchAllocationWindow::loadSheet(const QString& path) {
    if (m_saved)
        return false;
    BatchSheet sheet;
    try {
        sheet = BatchAllocation::readSheet(path);
        if (sheet.problem.isEmpty())
            BatchAllocation::match(*m_connection, sheet.lines);
    } catch (const WorkbookError& e) {
        m_dialogs.message(this, e.message());
        return false;
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return false;
    }
    if (!sheet.problem.isEmpty()) {
        m_dialogs.message(this, sheet.problem);
        return false;
    }
    // the ledger's rows that came in with the window and were never given an
    // amount make way for the sheet, which is the batch
    std::erase_if(m_lines, [](const BatchLine& l) { return l.sheetRow == 0 && !l.amount; });
    m_lines.insert(m_lines.end(), sheet.lines.begin(), sheet.lines.end());
    fill();
    return true;
}

void BatchAllocationWindow::deleteSelectedRows() {
    std::set<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    if (rows.empty() && m_table->currentRow() >= 0)
        rows.insert(m_table->currentRow());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it < int(m_lines.size()))
            m_lines.erase(m_lines.begin() + *it);
    fill();
}

bool BatchAllocationWindow::chooseIndicator(int row, qint64 indicatorId) {
    if (row < 0 || row >= int(m_lines.size()) ||
        !BatchAllocation::choose(m_lines[size_t(row)], indicatorId))
        return false;
    fill();
    return true;
}

// The table from m_lines: the texts, the choosers of ambiguous rows, then
// the review.
void BatchAllocationWindow::fill() {
    m_filling = true;
    m_table->setRowCount(int(m_lines.size()));
    const auto item = [this](int row, int column, const QString& text, bool editable) {
        auto* it = new QTableWidgetItem(text);
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (editable && !m_saved)
            flags |= Qt::ItemIsEditable;
        it->setFlags(flags);
        if (column == Amount || column == BalanceAfter)
            it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, column, it);
        return it;
    };
    for (int r = 0; r < int(m_lines.size()); ++r) {
        const BatchLine& line = m_lines[size_t(r)];
        // a chooser of the fill before goes at once, not when it is deleted later
        if (QWidget* chooser = m_table->cellWidget(r, Indicator))
            chooser->hide();
        m_table->removeCellWidget(r, Indicator);
        QTableWidgetItem* number = item(r, RowNo, QString::number(r + 1), false);
        if (line.sheetRow > 0)
            number->setToolTip(QStringLiteral("工作表第 %1 行").arg(line.sheetRow));
        item(r, Unit, line.unit, true);
        const bool matched = line.match == BatchLine::Match::Matched;
        QString indicator = matched ? indicatorText(line.indicator) : QString();
        if (line.match == BatchLine::Match::Unmatched)
            indicator = line.indicatorText.isEmpty() ? line.project
                                                     : QStringLiteral("ID ") + line.indicatorText;
        item(r, Indicator, indicator, false);
        item(r, IndicatorUnit, matched ? line.indicator.unit : QString(), false);
        item(r, Project, matched ? line.indicator.project : line.project, false);
        item(r, Amount, line.amount ? FormatAmount(*line.amount) : QString(), true);
        item(r, Content, line.contentText(), true);
        item(r, Remark, line.remark, true);
        item(r, BalanceAfter, QString(), false);
        item(r, Mark, QString(), false);
        if (line.match == BatchLine::Match::Ambiguous && !m_saved) {
            auto* chooser = new QComboBox(m_table);
            chooser->setObjectName(QStringLiteral("指标选择%1").arg(r + 1));
            chooser->addItem(QStringLiteral("请选择指标…"), QVariant());
            for (const BatchIndicator& c : line.candidates)
                chooser->addItem(QStringLiteral("ID %1 %2 结余 %3")
                                     .arg(c.id)
                                     .arg(c.unit, FormatAmount(c.balance)),
                                 c.id);
            connect(chooser, &QComboBox::activated, this, [this, r, chooser](int index) {
                const QVariant id = chooser->itemData(index);
                if (id.isValid())
                    QMetaObject::invokeMethod(
                        this, [this, r, id] { chooseIndicator(r, id.toLongLong()); },
                        Qt::QueuedConnection);
            });
            m_table->setCellWidget(r, Indicator, chooser);
        }
    }
    m_filling = false;
    showReview();
}

// Before the save the balances after the batch and the marks, after it the
// balances as stored; the total and the count.
void BatchAllocationWindow::showReview() {
    m_filling = true;
    const BatchReview review =
        m_saved ? BatchAllocation::stored(m_lines) : BatchAllocation::review(m_lines);
    for (int r = 0; r < int(m_lines.size()); ++r) {
        const bool matched = m_lines[size_t(r)].match == BatchLine::Match::Matched;
        const QString mark = review.marks.value(r);
        if (QTableWidgetItem* it = m_table->item(r, BalanceAfter))
            it->setText(matched ? FormatAmount(review.balanceAfter[size_t(r)]) : QString());
        if (QTableWidgetItem* it = m_table->item(r, Mark)) {
            it->setText(mark);
            it->setForeground(kMarkText);
        }
        for (int c = 0; c < ColumnCount; ++c)
            if (QTableWidgetItem* it = m_table->item(r, c))
                it->setBackground(mark.isEmpty() ? QBrush() : QBrush(kMarkedRow));
    }
    m_total->setText(QStringLiteral("合计：") + FormatAmount(review.total));
    m_count->setText(
        review.marked > 0
            ? QStringLiteral("共 %1 行，其中 %2 行有标记").arg(m_lines.size()).arg(review.marked)
            : QStringLiteral("共 %1 行").arg(m_lines.size()));
    m_filling = false;
}

void BatchAllocationWindow::followChanges(const std::vector<qint64>& indicatorIds) {
    reread([&] { return BatchAllocation::reread(*m_connection, m_lines, indicatorIds); });
}

void BatchAllocationWindow::followLedger() {
    reread([&] { return BatchAllocation::rereadAll(*m_connection, m_lines); });
}

// The rows' indicators read again by `read`, and shown: the balances and
// marks alone, or the whole table when more changed.
void BatchAllocationWindow::reread(const std::function<BatchReread()>& read) {
    BatchReread found;
    try {
        found = read();
    } catch (const DbError& e) {
        // the rows keep what they showed; the save checks the ledger itself
        qWarning("BatchAllocationWindow: %s", qUtf8Printable(e.message()));
        return;
    }
    if (found.matches)
        fill();
    else if (found.read)
        showReview();
}

void BatchAllocationWindow::cellEdited(int row, int column) {
    if (m_filling || row < 0 || row >= int(m_lines.size()))
        return;
    BatchLine& line = m_lines[size_t(row)];
    const QString text = m_table->item(row, column)->text();
    switch (column) {
    case Unit:
        line.unit = text.trimmed();
        if (line.match != BatchLine::Match::Matched) {
            // the unit may narrow the project's indicators to one now
            std::vector<BatchLine> one{line};
            try {
                BatchAllocation::match(*m_connection, one);
            } catch (const DbError& e) {
                m_dialogs.message(this, e.message());
                return;
            }
            line = one.front();
            QMetaObject::invokeMethod(
                this, [this] { fill(); }, Qt::QueuedConnection);
            return;
        }
        break;
    case Amount: {
        line.amount = Money::parse(text);
        m_filling = true;
        if (line.amount)
            m_table->item(row, column)->setText(FormatAmount(*line.amount));
        m_filling = false;
        break;
    }
    case Content:
        line.content = text;
        break;
    case Remark:
        line.remark = text;
        break;
    default:
        return;
    }
    showReview();
}

BatchRequest BatchAllocationWindow::request() const {
    BatchRequest r;
    r.lines = m_lines;
    r.perRow = m_perRow->isChecked();
    r.number = m_number->text().trimmed();
    r.year = year();
    r.day = m_clock.today();
    return r;
}

// ------------------------------------------------------------------ save

void BatchAllocationWindow::save() {
    if (m_saved)
        return;
    WriteOutcome outcome;
    try {
        outcome = BatchAllocation::commit(*m_connection, m_state, m_clock, request());
    } catch (const DbError& e) {
        outcome = WriteOutcome::failedWith(QStringLiteral("批量下达失败，数据未作任何修改：") +
                                           e.message());
    }
    if (!outcome.done()) {
        // what the ledger refused shows in the rows' marks too
        followLedger();
        if (!outcome.message.isEmpty())
            m_dialogs.message(this, outcome.message);
        m_saveKeys->refused(outcome);
        return;
    }
    m_outcome = outcome;
    m_saved = true;
    // the balances as the batch left them
    try {
        BatchAllocation::rereadAll(*m_connection, m_lines);
    } catch (const DbError& e) {
        qWarning("BatchAllocationWindow: %s", qUtf8Printable(e.message()));
    }
    m_number->setText(outcome.numbers.size() > 1 && m_perRow->isChecked()
                          ? outcome.numbers.first() + QStringLiteral("–") + outcome.numbers.last()
                          : outcome.numbers.value(0));
    m_number->setReadOnly(true);
    m_oneNumber->setEnabled(false);
    m_perRow->setEnabled(false);
    m_fromSheet->setEnabled(false);
    m_delete->setEnabled(false);
    m_save->setEnabled(false);
    m_print->setEnabled(true);
    m_export->setEnabled(true);
    fill();
    emit ledgerChanged();
    m_dialogs.message(this, outcome.message);
    if (!outcome.note.isEmpty())
        m_dialogs.message(this, outcome.note);
}

// --------------------------------------------------------------- notices

namespace {

std::shared_ptr<ReportBook> noticeBook(QWidget* parent, Dialogs& dialogs, Connection& c,
                                       const AppState& state, const Clock& clock, qint64 batchId) {
    const auto notice = ReportCommands::load(parent, dialogs, state.programDirectory,
                                             QString::fromUtf16(BatchNotices::kTemplate));
    if (!notice)
        return nullptr;
    std::vector<BatchNoticeRow> rows;
    try {
        for (const AllocationFields& f : BatchStore::rowsOf(c, batchId))
            rows.push_back({f.documentNumber, f.unit, f.content, f.amount, f.remark});
    } catch (const DbError& e) {
        dialogs.message(parent, e.message());
        return nullptr;
    }
    return std::make_shared<ReportBook>(
        BatchNotices::book(notice->reportTemplate(), rows, state.currentUser, clock.today()));
}

} // namespace

// The saved batch's notices; nothing before the batch is saved or when they
// cannot be made (the message is shown).
std::shared_ptr<ReportBook> BatchAllocationWindow::savedNotices() {
    if (!m_saved)
        return nullptr;
    return noticeBook(this, m_dialogs, *m_connection, m_state, m_clock, m_outcome.batchId);
}

void BatchAllocationWindow::printNotices() {
    const auto book = savedNotices();
    if (!book)
        return;
    ReportPreview preview(std::shared_ptr<const ReportBook>(book), m_dialogs, m_opener,
                          m_state.programDirectory, this);
    m_dialogs.runModal(preview);
}

void BatchAllocationWindow::exportNotices() {
    const auto book = savedNotices();
    if (!book)
        return;
    ReportCommands::exportWorkbook(
        this, m_dialogs, m_opener, m_state.programDirectory,
        QString::fromUtf16(BatchNotices::kWorkbook),
        [&](const QString& path) { return ReportWorkbook::writeBook(*book, path); });
}

} // namespace velmora
