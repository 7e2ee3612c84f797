/*
 * Shows the recorded steps of one indicator in a read-only table and hands the same data to the
 * report engine. load() fills m_history and m_caption from the database and then the widgets from
 * them. print() and exportWorkbook() read neither the table nor the database: they build a report
 * from those two members, so load() has to succeed first for them to have anything to show. The
 * window can be loaded again for another indicator, because each load replaces the rows and the
 * heading.
 */
#include "gui/history/IndicatorHistoryWindow.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/money/Money.h"
#include "core/reports/HistoryReport.h"
#include "core/settings/AppState.h"
#include "gui/common/Dialogs.h"
#include "gui/reports/ReportCommands.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

// An absent amount becomes an empty cell, which keeps "no figure for this step" apart from a real
// zero, since a zero goes through FormatAmount.
QString amountText(const std::optional<Money>& m) {
    return m ? FormatAmount(*m) : QString();
}

} // namespace

IndicatorHistoryWindow::IndicatorHistoryWindow(const AppState& state, Dialogs& dialogs,
                                               FileOpener& opener, QWidget* parent)
    : QWidget(parent), m_state(state), m_dialogs(dialogs), m_opener(opener) {
    setObjectName(QStringLiteral("IndicatorHistoryWindow"));
    setWindowTitle(QStringLiteral("指标追溯"));
    resize(1100, 620);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("指标"));
    m_title->setWordWrap(true);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("说明"));
    m_note->setWordWrap(true);
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("表格1"));
    m_grid->setColumnCount(8);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("用户"),
                                       QStringLiteral("操作"), QStringLiteral("内容"),
                                       QStringLiteral("金额"), QStringLiteral("合计"),
                                       QStringLiteral("已下达"), QStringLiteral("结余")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setWordWrap(true);
    m_grid->verticalHeader()->hide();
    // a row as high as its wrapped text at the column widths the window
    // gives: fitted once the window has its size, and again when the text
    // column's width changes (once for a burst of changes)
    auto* rowFit = new QTimer(this);
    // start() on a single-shot timer that is already pending restarts it, so many resize signals
    // in a row end in one resizeRowsToContents. The interval of 0 puts that call off until control
    // is back in the event loop, after the header has finished its layout.
    rowFit->setSingleShot(true);
    rowFit->setInterval(0);
    connect(rowFit, &QTimer::timeout, m_grid, &QTableWidget::resizeRowsToContents);
    // Section 3 is the stretched text column, so it also changes width when the window or one of
    // the other columns does. Watching it alone covers those cases.
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, rowFit,
            [rowFit](int section) {
                if (section == 3)
                    rowFit->start();
            });
    m_grid->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    for (int k : {0, 1, 2, 4, 5, 6, 7})
        m_grid->horizontalHeader()->setSectionResizeMode(k, QHeaderView::ResizeToContents);
    auto* print = new QPushButton(QStringLiteral("打印"), this);
    print->setObjectName(QStringLiteral("打印"));
    auto* workbook = new QPushButton(QStringLiteral("导出到Excel"), this);
    workbook->setObjectName(QStringLiteral("导出到Excel"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("关闭"));
    connect(print, &QPushButton::clicked, this, &IndicatorHistoryWindow::print);
    connect(workbook, &QPushButton::clicked, this, &IndicatorHistoryWindow::exportWorkbook);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(print);
    buttons->addWidget(workbook);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_note);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
}

// Returns false with the earlier history, caption and table untouched when the database throws
// DbError: the widgets are changed after the read has succeeded.
bool IndicatorHistoryWindow::load(qint64 id, const QString& unit, const QString& project) {
    try {
        auto c = Connection::open(m_state.databasePath, QStringLiteral("IndicatorHistoryWindow"));
        m_history = IndicatorHistory::read(*c, id, unit, project);
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return false;
    }
    // The two-argument arg() fills %2 and %3 in one pass, so a unit name that itself contains "%3"
    // is not replaced by the project. The caption is kept because the reports use it too.
    m_caption = QStringLiteral("指标 ID %1：%2 / %3").arg(id).arg(unit, project);
    m_title->setText(m_caption);
    m_note->setText(m_history.startNote);
    // An empty note is hidden so that it takes no space between the title and the table.
    m_note->setVisible(!m_history.startNote.isEmpty());
    const auto& lines = m_history.lines;
    // Painting is off while the cells are replaced, so the window does not redraw a half-filled
    // table. It has to be switched on again below.
    m_grid->setUpdatesEnabled(false);
    m_grid->setRowCount(int(lines.size()));
    for (int r = 0; r < int(lines.size()); ++r) {
        const HistoryLine& l = lines[size_t(r)];
        const QString cells[] = {l.at,
                                 l.user,
                                 l.what,
                                 l.detail,
                                 amountText(l.amount),
                                 amountText(l.total),
                                 amountText(l.allocated),
                                 amountText(l.balance)};
        // The 8 is the number of texts in cells and also the column count set in the constructor;
        // a new column needs both changed, along with the header labels and the resize modes.
        // Columns 4 to 7 are the amounts and are aligned right.
        for (int k = 0; k < 8; ++k) {
            auto* item = new QTableWidgetItem(cells[k]);
            if (k >= 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so loading
            // again does not leak.
            m_grid->setItem(r, k, item);
        }
    }
    m_grid->resizeRowsToContents();
    m_grid->setUpdatesEnabled(true);
    return true;
}

void IndicatorHistoryWindow::print() {
    const QString dir = m_state.programDirectory;
    std::shared_ptr<Report> report =
        ReportCommands::load(this, m_dialogs, dir, QString::fromUtf16(HistoryReport::kTemplate));
    // A null report means there is nothing to fill; the loader was given the window and m_dialogs,
    // and no message is added here.
    if (!report)
        return;
    HistoryReport::fill(*report, m_history, m_caption);
    ReportCommands::preview(this, m_dialogs, m_opener, dir, report, false);
}

// Loads its own copy of the template instead of reusing one from print(), so each command fills a
// fresh report. It takes the same template and the same fill() as the preview, so a change to
// either shows in both.
void IndicatorHistoryWindow::exportWorkbook() {
    const QString dir = m_state.programDirectory;
    std::shared_ptr<Report> report =
        ReportCommands::load(this, m_dialogs, dir, QString::fromUtf16(HistoryReport::kTemplate));
    if (!report)
        return;
    HistoryReport::fill(*report, m_history, m_caption);
    ReportCommands::exportWorkbook(this, m_dialogs, m_opener, *report, dir,
                                   QString::fromUtf16(HistoryReport::kWorkbook));
}

} // namespace velmora
