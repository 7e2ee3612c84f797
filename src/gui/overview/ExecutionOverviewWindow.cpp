/*
 * Shows how far each unit's budget has been allocated, as a table, a bar per unit and a line per
 * month, and exports or prints the same figures. load() reads one overview over the window's own
 * connection and the three fill methods draw from it, so table and charts agree. follow() only
 * stores the filters and arms a timer that calls load(). Clicks on a row or a bar meet in
 * unitChosen(), which hands the unit to the callback. Exports use the last overview read; PNG, PDF
 * and printer share pictureSize() and paintPicture().
 */
#include "gui/overview/ExecutionOverviewWindow.h"

#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/file/SafeFiles.h"
#include "core/reports/WorkbookWriter.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/overview/OverviewCharts.h"
#include "gui/reports/ReportCommands.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

using ExecutionOverview::UnitRow;

// The order here is the column order of the table and of the workbook: the name in 0, amounts in 1
// to 3, the rate in 4. rowTexts() and exportTable() fill the columns by position, so a change here
// has to be made there too.
const QStringList kTitles = {QStringLiteral("单位名称"), QStringLiteral("指标合计"),
                             QStringLiteral("累计已下达"), QStringLiteral("结余"),
                             QStringLiteral("执行率 %")};

// The texts of a table row, in the columns of kTitles.
QStringList rowTexts(const UnitRow& row) {
    return {row.unit, FormatAmount(row.budget), FormatAmount(row.allocated),
            FormatAmount(row.balance), ExecutionOverview::rateText(row.rate)};
}

// The unit the charts plot amounts in: 万元 once the largest amount reaches
// 100,000 yuan, else yuan, so small ledgers keep legible axis labels. Only the
// picture uses these values; every figure shown as text comes from the cents.
struct ChartScale {
    // Cents per plotted unit: 100 for yuan, 1,000,000 for 万元. It has to change together with
    // `name`, which goes into the chart's title.
    qreal cents = 100;
    QString name = QStringLiteral("元");

    // Expects a magnitude, not a signed amount, since a large negative value would fall below the
    // limit. 9,999,999 cents stay in yuan; 10,000,000 cents (100,000 yuan) plot as 10 万元.
    static ChartScale forLargest(Money largest) {
        if (largest.cents() >= 10000000)
            return {1000000, QStringLiteral("万元")};
        return {};
    }
    qreal operator()(Money amount) const { return qreal(amount.cents()) / cents; }
};

// Returns the larger absolute value, so the result is not signed: for -500 and 300 it gives 500. A
// month whose allocations come out negative thus counts by its size when the scale is chosen.
Money largerMagnitude(Money a, Money b) {
    return std::max(a.isNegative() ? -a : a, b.isNegative() ? -b : b);
}

// Writes a file through a temporary file beside `path` (mode 600) that
// takes its name when complete; `write` fills the open file. "" when done,
// otherwise the message.
QString writeThroughTemporary(const QString& path, const char* tag,
                              const std::function<bool(QFile&)>& write) {
    const QString shown = QDir::toNativeSeparators(path);
    QString why;
    // The temporary file lies beside the target, so that the final step can be a rename within one
    // folder. From here on each failing path has to remove it again.
    const QString temp = SafeFiles::createTemporaryBeside(path, QLatin1String(tag), &why);
    if (temp.isEmpty())
        return QStringLiteral("无法写入文件“%1”：%2").arg(shown, why);
    QFile file(temp);
    // The file was already created by the call above. ExistingOnly makes the open fail if it has
    // gone meanwhile, instead of quietly creating a new one with other permissions.
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly)) {
        SafeFiles::removeEntry(temp);
        return QStringLiteral("无法写入文件“%1”：%2。").arg(shown, file.errorString());
    }
    // The order matters: `write` runs first, then flush() pushes out what is still buffered, so
    // that a full disk shows up here and not after the target has been replaced.
    if (!write(file) || !file.flush() || file.error() != QFileDevice::NoError) {
        // Taken before close(), which clears the error text.
        const QString error = file.errorString();
        file.close();
        SafeFiles::removeEntry(temp);
        return QStringLiteral("无法写入文件“%1”：%2。").arg(shown, error);
    }
    // Closed before the replacement, because Windows does not let an open file be renamed freely.
    // The target keeps its old content up to this point.
    file.close();
    return SafeFiles::replaceWith(temp, path);
}

} // namespace

// The connection opens in the initialiser list, so a DbError leaves the constructor before any
// widget has been made. The constructor reads no data: the window stays empty until load() runs,
// directly or through follow().
ExecutionOverviewWindow::ExecutionOverviewWindow(const QString& databasePath, Dialogs& dialogs,
                                                 FileOpener& opener, int fallbackYear,
                                                 UnitFilter filterLedger, QWidget* parent)
    : QDialog(parent), m_connection(Connection::open(databasePath, QStringLiteral("执行情况"))),
      m_dialogs(dialogs), m_opener(opener), m_fallbackYear(fallbackYear),
      m_filterLedger(std::move(filterLedger)) {
    setObjectName(QStringLiteral("ExecutionOverviewWindow"));
    setWindowTitle(QStringLiteral("执行情况"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(1180, 720);

    m_table = new QTableWidget(0, int(kTitles.size()), this);
    m_table->setObjectName(QStringLiteral("表格1"));
    m_table->setHorizontalHeaderLabels(kTitles);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(22);
    // the amounts as wide as their texts; the names whole, given the room
    // that is left (the table scrolls sideways when there is none)
    for (int c = 1; c < int(kTitles.size()); ++c)
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // The filter sits on the viewport, not on the table, because the viewport also changes width
    // when a vertical scroll bar comes or goes.
    m_table->viewport()->installEventFilter(this);
    m_table->setToolTip(QStringLiteral("单击单位，主窗口只列出该单位的指标"));
    // The total row has no unit behind it. With 3 units, rows 0 to 2 are units and row 3 is the
    // total, so the bounds check turns a click on it into nothing.
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 0 && row < int(m_overview.units.size()))
            unitChosen(m_overview.units[size_t(row)].unit);
    });

    m_charts = new QWidget(this);
    m_charts->setObjectName(QStringLiteral("图表"));
    m_barView = new StackedBarChart;
    m_barView->setObjectName(QStringLiteral("柱状图"));
    // The order of the series is the order of `parts` in fillBarChart(): the allocated first, the
    // balance second. The colours follow that position.
    m_barView->setSeries({{QStringLiteral("累计已下达"), QColor(0x3b, 0x6e, 0xb5)},
                          {QStringLiteral("结余"), QColor(0xf0, 0xa8, 0x3c)}});
    m_barView->setNoteHeading(QStringLiteral("累计已下达 / 指标合计（元）"));
    m_barView->setEmptyText(QStringLiteral("没有符合条件的指标"));
    m_barView->setToolTip(QStringLiteral("单击单位，主窗口只列出该单位的指标"));
    // every unit keeps its row: more units than fit scroll
    auto* barScroll = new QScrollArea(m_charts);
    barScroll->setObjectName(QStringLiteral("柱状图区"));
    // The bar chart fills the area while there is room, but is not squeezed below the minimum size
    // it sets for itself; beyond that the area scrolls.
    barScroll->setWidgetResizable(true);
    barScroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the chart, which was made without a parent.
    barScroll->setWidget(m_barView);
    m_lineView = new LineChart(m_charts);
    m_lineView->setObjectName(QStringLiteral("折线图"));
    m_lineView->setEmptyText(QStringLiteral("本年没有下达记录"));
    connect(m_barView, &StackedBarChart::categoryClicked, this,
            [this](int index) { clickBar(index); });
    auto* chartsLayout = new QVBoxLayout(m_charts);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->addWidget(barScroll, 4);
    chartsLayout->addWidget(m_lineView, 1);

    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    m_followTimer->setInterval(kFollowDelayMs);
    // An exception must not travel out of a slot into Qt's event loop, so a failed delayed read
    // ends in a message. A direct caller of load() gets the DbError itself.
    connect(m_followTimer, &QTimer::timeout, this, [this] {
        try {
            load(m_following);
        } catch (const DbError& e) {
            m_dialogs.message(this, e.message());
        }
    });

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_charts);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({540, 640});

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const QString& text, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromUtf8(name));
        // In a dialog push buttons are auto-default, and Enter would press one of them, starting
        // an export by accident.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button("导出Excel", QStringLiteral("表格导出Excel..."), [this] { chooseTableFile(); });
    button("导出PNG", QStringLiteral("图表存为PNG..."), [this] { chooseChartFile(false); });
    button("导出PDF", QStringLiteral("图表存为PDF..."), [this] { chooseChartFile(true); });
    button("打印", QStringLiteral("打印图表..."), [this] { printCharts(); });
    buttons->addStretch(1);
    button("关闭", QStringLiteral("关闭"), [this] { close(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
}

// Defined here because the header only forward-declares Connection, and unique_ptr needs the
// complete type to delete it.
ExecutionOverviewWindow::~ExecutionOverviewWindow() = default;

// Reads first and fills afterwards: when read() throws, m_overview is not assigned and the table
// and charts go on showing the previous figures.
void ExecutionOverviewWindow::load(const LedgerFilters& filters) {
    // A read that is still waiting would only repeat this one, or bring back older filters, so it
    // is dropped.
    m_followTimer->stop();
    m_following = filters;
    m_overview = ExecutionOverview::read(*m_connection, filters, m_fallbackYear);
    fillTable();
    fillBarChart();
    fillLineChart();
}

// The filters are replaced on each call, but a running timer is not restarted. Changes at 0, 60
// and 140 ms lead to one read at about 150 ms with the filters of the last call. Restarting it
// would let a steady stream of changes put the read off without end.
void ExecutionOverviewWindow::follow(const LedgerFilters& filters) {
    m_following = filters;
    // a change during the wait reads with it, once
    if (!m_followTimer->isActive())
        m_followTimer->start();
}

bool ExecutionOverviewWindow::followPending() const {
    return m_followTimer->isActive();
}

void ExecutionOverviewWindow::fillTable() {
    const auto& units = m_overview.units;
    // One row more than there are units, for the total. The click handler relies on the total
    // coming last.
    m_table->setRowCount(int(units.size()) + 1);
    const auto setRow = [this](int r, const UnitRow& row, bool bold) {
        const QStringList texts = rowTexts(row);
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight));
            if (bold) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            // The table takes ownership of the item and deletes the one that was in the cell, so a
            // reload does not pile up items.
            m_table->setItem(r, c, item);
        }
    };
    for (size_t i = 0; i < units.size(); ++i)
        setRow(int(i), units[i], false);
    setRow(int(units.size()), m_overview.total, true);
    // Comes after the cells are set, since the widths are measured from their texts.
    fitNameColumn();
}

// Gives the name column the space the other columns leave, but no less than its longest text
// needs. With a viewport of 540 and the others at 400, names needing 100 get 140, while names
// needing 180 keep 180 and the table scrolls.
void ExecutionOverviewWindow::fitNameColumn() {
    int others = 0;
    for (int c = 1; c < m_table->columnCount(); ++c)
        others += m_table->horizontalHeader()->sectionSize(c);
    // Shrinks the column to its contents first; otherwise the width read next would be the
    // stretched one from the last call and the column could never get narrower.
    m_table->resizeColumnToContents(0);
    const int names = m_table->columnWidth(0);
    m_table->setColumnWidth(0, std::max(names, m_table->viewport()->width() - others));
}

bool ExecutionOverviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitNameColumn();
    // The event is only observed. Passing it on lets the viewport carry out its own resize.
    return QDialog::eventFilter(watched, event);
}

void ExecutionOverviewWindow::fillBarChart() {
    const std::vector<UnitRow> rows = ExecutionOverview::chartRows(m_overview.units);
    // Fewer rows than units means that chartRows() has put the smaller units together in a last
    // row. clickBar() needs to know this, as that row names no single unit.
    m_barsHaveRest = rows.size() < m_overview.units.size();
    m_barView->setTitle(QStringLiteral("各单位执行率（占本单位指标合计）"));
    // Each bar is the unit's own budget: the allocated and the balance as
    // shares of it, from the cents. Units a thousand times apart in size
    // compare by their rates; the amounts stand beside the bars.
    const auto percent = [](Money part, Money budget) {
        // The rate comes in hundredths of a percent: 4567 becomes 45.67. Without a rate the share
        // is 0, for which the chart draws no part.
        const auto bp = ExecutionOverview::rateOf(part, budget);
        return bp ? qreal(*bp) / 100 : qreal(0);
    };
    std::vector<StackedBarChart::Bar> bars;
    m_barUnits.clear();
    for (const UnitRow& row : rows) {
        // Keeps the unit's own text, not the label with its rate, because the index of a clicked
        // bar is looked up here and the text goes to the ledger's filter. An empty unit stays
        // empty here even though its label reads （无单位）.
        m_barUnits << row.unit;
        StackedBarChart::Bar bar;
        // a unit's name is what the clerk reads the bar by: whole, never "…"
        bar.label = (row.unit.isEmpty() ? QStringLiteral("（无单位）") : row.unit) +
                    QStringLiteral("  ") + ExecutionOverview::rateText(row.rate) +
                    (row.rate ? QStringLiteral("%") : QString());
        // In the order given to setSeries(). A negative balance gives a negative share, which the
        // chart stacks to the left of zero.
        bar.parts = {percent(row.allocated, row.budget), percent(row.balance, row.budget)};
        bar.note = FormatAmount(row.allocated) + QStringLiteral(" / ") + FormatAmount(row.budget);
        bars.push_back(std::move(bar));
    }
    m_barView->setBars(std::move(bars));
}

void ExecutionOverviewWindow::fillLineChart() {
    Money largest;
    for (const Money month : m_overview.months)
        largest = largerMagnitude(largest, month);
    // One scale for all twelve months, chosen from the largest magnitude, so that the points
    // compare and the title can name a single unit.
    const ChartScale scale = ChartScale::forLargest(largest);
    m_lineView->setTitle(QStringLiteral("%1年各月下达（%2）").arg(m_overview.year).arg(scale.name));
    QStringList months;
    std::vector<qreal> values;
    // Months are stored from 0 and labelled from 1. Labels and values are filled in step, as the
    // chart pairs them by index.
    for (int m = 0; m < 12; ++m) {
        months << QStringLiteral("%1月").arg(m + 1);
        values.push_back(scale(m_overview.months[size_t(m)]));
    }
    m_lineView->setData(months, std::move(values));
}

// Does nothing for an index outside the bars or for the combined last bar. With 13 bars of which
// the last is the rest, 0 to 11 choose a unit and 12 is ignored.
void ExecutionOverviewWindow::clickBar(int index) {
    if (index < 0 || index >= m_barUnits.size() ||
        (m_barsHaveRest && index == m_barUnits.size() - 1))
        return;
    unitChosen(m_barUnits[index]);
}

// The common end of table and bar clicks. The callback may be unset, and calling an empty
// std::function would throw. Nothing is redrawn here; the window changes when load() or follow()
// is called with the new filters.
void ExecutionOverviewWindow::unitChosen(const QString& unit) {
    // an empty unit text would lift the filter rather than set it
    if (!unit.isEmpty() && m_filterLedger)
        m_filterLedger(unit);
}

// ------------------------------------------------------------------ files

bool ExecutionOverviewWindow::exportTable(const QString& path) {
    // Row 0 holds the merged title, row 1 the headings, and the units start at row 2.
    WorkbookWriter book(path);
    for (int c = 0; c < kTitles.size(); ++c)
        book.setColumnWidth(c, c == 0 ? 30 : 18);
    book.mergedText(0, 0, int(kTitles.size()) - 1, QStringLiteral("执行情况"),
                    WorkbookWriter::Bold | WorkbookWriter::Centre);
    for (int c = 0; c < kTitles.size(); ++c)
        book.text(1, c, kTitles[c], WorkbookWriter::Bold);
    // the amounts as numbers, the rate a number of hundredths (a percentage
    // with two decimals), "—" where a unit has none
    const auto writeRow = [&](int r, const UnitRow& row, int style) {
        book.text(r, 0, row.unit, style);
        book.amount(r, 1, row.budget, style);
        book.amount(r, 2, row.allocated, style);
        book.amount(r, 3, row.balance, style);
        // The rate is optional and may only be dereferenced when it has a value.
        if (row.rate)
            book.hundredths(r, 4, *row.rate, style);
        else
            book.text(r, 4, ExecutionOverview::rateText(row.rate), style);
    };
    int r = 2;
    for (const UnitRow& row : m_overview.units)
        writeRow(r++, row, WorkbookWriter::Plain);
    // After the loop `r` is the first free row: 3 units fill rows 2 to 4 and the total goes to row
    // 5.
    writeRow(r, m_overview.total, WorkbookWriter::Bold);
    // The calls above report nothing themselves; whether the workbook was written is known only
    // from the text finish() returns, empty on success.
    const QString error = book.finish();
    if (!error.isEmpty()) {
        m_dialogs.message(this, error);
        return false;
    }
    return true;
}

// Takes the height the bar chart needs, not the part visible in its scroll area, so that no bar is
// cut off. The lower limits of 640 and 240 keep the picture readable when the window is small.
QSize ExecutionOverviewWindow::pictureSize() const {
    const QFont font = pixelFont(m_barView->font());
    const int width = std::max({m_charts->width(), m_barView->neededWidth(font), 640});
    return {width, m_barView->neededHeight(font) + std::max(m_lineView->height(), 240)};
}

// Fits the picture into `page` with one factor for both directions, centred sideways and aligned
// to the top. A picture of 1000 by 800 on a page of 3000 by 2000 is scaled by min(3, 2.5) = 2.5,
// becomes 2500 wide and starts 250 from the left.
void ExecutionOverviewWindow::paintPicture(QPainter& painter, const QRect& page) const {
    const QSize size = pictureSize();
    const qreal scale =
        std::min(qreal(page.width()) / size.width(), qreal(page.height()) / size.height());
    const QFont font = pixelFont(m_barView->font());
    // Measured with the same font as in pictureSize(), so that what remains of the height is
    // exactly the line chart's share.
    const int barHeight = m_barView->neededHeight(font);
    painter.save();
    // Moved before scaling, because the offset is in units of the page, not of the picture.
    painter.translate(page.x() + (page.width() - size.width() * scale) / 2, page.y());
    painter.scale(scale, scale);
    m_barView->paint(painter, QRect(0, 0, size.width(), barHeight), font);
    m_lineView->paint(painter, QRect(0, barHeight, size.width(), size.height() - barHeight),
                      pixelFont(m_lineView->font()));
    painter.restore();
}

bool ExecutionOverviewWindow::exportChartPng(const QString& path) {
    // twice the window's pixels, so that the picture prints sharp
    const QSize size = pictureSize();
    QImage picture(size * 2, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    picture.fill(Qt::white);
    {
        // The block ends the painter before the image is saved; an image should not be read while
        // a painter is still active on it.
        QPainter painter(&picture);
        painter.scale(2, 2);
        // The painter already doubles everything, so the page is given in single size and
        // paintPicture() itself scales by 1.
        paintPicture(painter, QRect(QPoint(), size));
    }
    const QString error =
        writeThroughTemporary(path, "png", [&](QFile& file) { return picture.save(&file, "PNG"); });
    if (!error.isEmpty()) {
        m_dialogs.message(this, error);
        return false;
    }
    return true;
}

bool ExecutionOverviewWindow::exportChartPdf(const QString& path) {
    // The writer streams into the open file, so the page is drawn inside the callback. Painter and
    // writer are gone when it returns, before the file is flushed and takes its final name.
    const QString error = writeThroughTemporary(path, "pdf", [&](QFile& file) {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Velmora"));
        writer.setTitle(QStringLiteral("执行情况"));
        // Resolution, page size and margins come before width() and height() are read below, since
        // those depend on them: A4 landscape less 12 mm a side gives about 3224 by 2197 pixels at
        // 300 dpi.
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        QPainter painter;
        if (!painter.begin(&writer))
            return false;
        paintPicture(painter, QRect(QPoint(), QSize(writer.width(), writer.height())));
        // end() completes the document; false from here discards the temporary file.
        return painter.end();
    });
    if (!error.isEmpty()) {
        m_dialogs.message(this, error);
        return false;
    }
    return true;
}

void ExecutionOverviewWindow::chooseTableFile() {
    const QString folder = QFileInfo(m_connection->path()).absolutePath();
    QString path = m_dialogs.saveFile(this, QStringLiteral("导出excel"),
                                      QDir(folder).filePath(QStringLiteral("执行情况.xlsx")),
                                      QStringLiteral("Excel 工作簿 (*.xlsx)"));
    if (path.isEmpty())
        return;
    // Compared without regard to case, so “a.XLSX” stays as it is and “a” becomes “a.xlsx”.
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    if (exportTable(path))
        ReportCommands::openWritten(this, m_dialogs, m_opener, path);
}

void ExecutionOverviewWindow::chooseChartFile(bool pdf) {
    const QString suffix = pdf ? QStringLiteral(".pdf") : QStringLiteral(".png");
    const QString folder = QFileInfo(m_connection->path()).absolutePath();
    QString path = m_dialogs.saveFile(
        this, pdf ? QStringLiteral("导出PDF") : QStringLiteral("导出图片"),
        QDir(folder).filePath(QStringLiteral("执行情况") + suffix),
        pdf ? QStringLiteral("PDF 文件 (*.pdf)") : QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    // The file is offered for opening only after a successful export; a failed one has already
    // shown its message.
    if (pdf ? exportChartPdf(path) : exportChartPng(path))
        ReportCommands::openWritten(this, m_dialogs, m_opener, path);
}

void ExecutionOverviewWindow::printCharts() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("打印预览"));
    // The preview emits this whenever it needs the page again, for instance after a change of
    // paper or orientation, so the picture is fitted anew from the printer's current layout each
    // time.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        // the painter's origin is the top left of the printable area
        QPainter painter(p);
        paintPicture(painter,
                     QRect(QPoint(), p->pageLayout().paintRectPixels(p->resolution()).size()));
    });
    m_dialogs.runModal(preview);
}

} // namespace velmora
