/*
 * Drives a GridControl through its public calls and through mouse, key, wheel and tooltip events
 * sent to its four table views, which show one model. Most tests build a grid whose texts name
 * their original place, change it, then read back texts, model roles, spans, scroll positions and
 * signal counts, so a row that moved can still be recognised. Drawing is checked in two ways: a
 * recording paint device catches the texts the delegate draws, and a grabbed image gives pixel
 * colours. Tests that depend on geometry show the grid first, because scrolling and hit-testing
 * need real viewport sizes.
 */
#include "gui/grid/GridControl.h"
#include "gui/grid/GridModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <map>
#include <memory>

using namespace velmora;

namespace {

using Area = GridControl::Area;
// Spans, column widths and row heights belong to each QTableView and not to the shared model, so
// tests loop over all four views to prove that the grid keeps them in step.
constexpr Area kAreas[] = {Area::Body, Area::HeaderRows, Area::FixedColumns, Area::Corner};

// A grid whose cell texts name their place: "r<row>c<column>".
std::unique_ptr<GridControl> makeGrid(int columns, int headerRows, int fixedColumns, int rows,
                                      int rowHeight = 22) {
    auto grid = std::make_unique<GridControl>(columns, headerRows, fixedColumns, rowHeight);
    // The rows must exist before the texts are set, since a text set outside the grid is dropped.
    // The count includes the header rows: makeGrid(4, 2, 1, 6) has two header rows and four body
    // rows.
    grid->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            grid->setCellText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
    }
    return grid;
}

// Serves as a fingerprint of the row order: header rows come first and a blank row shows up as an
// empty string, so one comparison catches moved, lost and added rows alike.
QStringList firstColumn(const GridControl& grid) {
    QStringList texts;
    for (int r = 0; r < grid.rowCount(); ++r)
        texts << grid.cellText(r, 0);
    return texts;
}

// Asks the model directly, as the views do, so looks can be checked without showing or painting
// the grid. An invalid QVariant means the model has nothing to say for that role.
QVariant role(const GridControl& grid, int row, int column, int role) {
    return grid.model()->data(grid.model()->index(row, column), role);
}

// Must run before anything is read from visualRect or sent to a viewport. A failing QVERIFY
// returns from this helper alone; the calling test is marked as failed but goes on with its next
// line.
void showGrid(GridControl& grid, QSize size = QSize(500, 300)) {
    grid.resize(size);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
}

// The top-left cell of the span covering (row, column) in `view`, and its size.
QRect spanAt(const QTableView& view, int row, int column) {
    // x is the column and y the row. The position is the one passed in, not looked up, so pass the
    // span's own top-left cell: for a 2 by 2 span at row 3, column 1, asking at (4, 2) gives
    // QRect(2, 4, 2, 2).
    return QRect(column, row, view.columnSpan(row, column), view.rowSpan(row, column));
}

// A paint device that keeps the texts drawn on it, and the boxes they take,
// and nothing else.
class TextRecorder : public QPaintDevice {
public:
    // The size is what the painter sees as the device's width and height. Texts and boxes pile up
    // over the recorder's whole life, so use a new one for each cell to be checked.
    explicit TextRecorder(QSize size) : size_(size) {}
    QStringList texts() const { return engine_.texts; }
    const std::vector<QRectF>& boxes() const { return engine_.boxes; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    // The painter and the font code ask for these values. With a pixel ratio of 1, one device
    // pixel is one logical unit, so recorded boxes compare directly with a cell's rectangle.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        // Qt expects this metric as the ratio multiplied by its fixed scale factor; returning the
        // bare factor therefore stands for a ratio of 1, in agreement with the case above.
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    // Accepts every drawing call so that the delegate can paint as usual, but acts on text alone.
    // Backgrounds, lines and pixmaps are swallowed by the empty overrides.
    struct Engine : QPaintEngine {
        QStringList texts;
        std::vector<QRectF> boxes;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawRects(const QRectF*, int) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        // One text can arrive in several calls, for example one for each wrapped line or for each
        // font needed, which is why callers join the pieces before comparing.
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            texts << item.text();
            // The point given is the left end of the baseline, so the top of the box lies one
            // ascent above it. With a baseline at y 15, an ascent of 12 and a descent of 4, the
            // box starts at y 3 and is 16 high.
            boxes.emplace_back(p.x(), p.y() - item.ascent(), item.width(),
                               item.ascent() + item.descent());
        }
        Type type() const override { return User; }
    };
    QSize size_;
    // Mutable because paintEngine() is const in QPaintDevice and yet has to hand out a pointer to
    // an engine that changes while painting.
    mutable Engine engine_;
};

// Has the grid's delegate draw the cell (row, column) in a box as wide as the
// column and as high as a row onto `device`.
void drawCell(GridControl& grid, int row, int column, TextRecorder& device) {
    QTableView* view = grid.view(Area::Body);
    // The box starts at the origin and not at the cell's place in the view, so recorded boxes are
    // relative to the cell and need no correction for scrolling.
    const QSize box(grid.columnWidth(column), grid.rowHeight());
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), box);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = view->palette();
    // Enabled is the one state set: the cell is drawn neither selected nor focused, so the result
    // does not depend on the grid's current cell.
    option.state = QStyle::State_Enabled;
    QPainter painter(&device);
    painter.setFont(option.font);
    view->itemDelegate()->paint(&painter, option, grid.model()->index(row, column));
}

// What the grid's delegate draws for the cell (row, column), the texts joined.
QString drawnText(GridControl& grid, int row, int column) {
    // A fresh recorder for each call keeps the texts of earlier cells out of the result.
    TextRecorder device(QSize(grid.columnWidth(column), grid.rowHeight()));
    drawCell(grid, row, column, device);
    return device.texts().join(QString());
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data added fills
// the table from which that other one runs once per row. Every test builds its own grids, so no
// grid state passes from one to the next.
class TestGridControl : public QObject {
    Q_OBJECT

private slots:
    void severalRowsSelectedByTheMouse_data();
    void severalRowsSelectedByTheMouse();
    void rowCountKeepsHeaderRows_data();
    void rowCountKeepsHeaderRows();
    void cellTextOutsideGrid_data();
    void cellTextOutsideGrid();
    void insertRow_data();
    void insertRow();
    void deleteRow_data();
    void deleteRow();
    void setBodyRows_data();
    void setBodyRows();
    void setBodyRowsIsOneReset();
    void typedBodyMakesItsTexts();
    void insertAndChangeBodyRows();
    void deleteRowsAtOnce_data();
    void deleteRowsAtOnce();

    void merge_data();
    void merge();
    void mergesFollowRows();
    void looksReachModel_data();
    void looksReachModel();
    void looksOfOneCellAreIndependent();
    void manyColours();
    void alternatingRowColours();
    void columnWidthZeroHides();
    void textWidthFollowsTheTexts();

    void currentCellScrollsClearOfFrozenViews_data();
    void currentCellScrollsClearOfFrozenViews();
    void currentCellSetBeforeShow();
    void currentCellOutsideGridClears();
    void cursorKeysStayOutOfHeaderRows();
    void wheelOverFrozenPartsScrollsBody_data();
    void wheelOverFrozenPartsScrollsBody();
    void rowHeight_data();
    void rowHeight();
    void fixedCellClicked_data();
    void fixedCellClicked();
    void mouseSignals();
    void doubleClickFollowsTheRecordPressed_data();
    void doubleClickFollowsTheRecordPressed();
    void amountsAreNeverCut_data();
    void amountsAreNeverCut();
    void wrappedTextFitsItsCell_data();
    void wrappedTextFitsItsCell();
    void cutCellShowsItsTextOnHover();
    void headerEdgeDragResizesTheColumn_data();
    void headerEdgeDragResizesTheColumn();

    void printPreviewShowsPages();
    void printsPdf_data();
    void printsPdf();
    void rendersHeadersGrey();
};

// The grid under test has two header rows and six rows in all, so a request for fewer than two
// rows is raised to two: both 1 and -3 end up as 2.
void TestGridControl::rowCountKeepsHeaderRows_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("expected");
    QTest::newRow("grow") << 12 << 12;
    QTest::newRow("shrink into body") << 4 << 4;
    QTest::newRow("shrink to header rows") << 2 << 2;
    QTest::newRow("below header rows") << 1 << 2;
    QTest::newRow("negative") << -3 << 2;
}

void TestGridControl::rowCountKeepsHeaderRows() {
    QFETCH(int, rows);
    QFETCH(int, expected);
    auto grid = makeGrid(4, 2, 1, 6);

    grid->setRowCount(rows);
    QCOMPARE(grid->rowCount(), expected);
    QCOMPARE(grid->cellText(0, 3), "r0c3");
    QCOMPARE(grid->cellText(1, 0), "r1c0");
    // Original texts can be expected up to the smaller of the new count and the old six. After
    // growing to 12, rows 2 to 5 are checked here; after shrinking to 4, rows 2 and 3.
    for (int r = 2; r < std::min(expected, 6); ++r)
        QCOMPARE(grid->cellText(r, 2), QStringLiteral("r%1c2").arg(r));

    // Dropped rows do not come back when the grid grows again.
    grid->setRowCount(14);
    // Starts at the first row that has to be blank: row 4 after shrinking to 4, but row 6 after
    // growing to 12, as rows 0 to 5 were never dropped there.
    for (int r = std::min(expected, 6); r < 14; ++r) {
        for (int c = 0; c < 4; ++c)
            QCOMPARE(grid->cellText(r, c), QString());
    }
}

void TestGridControl::cellTextOutsideGrid_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("negative row") << -1 << 0;
    QTest::newRow("negative column") << 0 << -1;
    QTest::newRow("row past end") << 5 << 0;
    QTest::newRow("column past end") << 0 << 3;
    QTest::newRow("far away") << 1000 << 1000;
}

void TestGridControl::cellTextOutsideGrid() {
    QFETCH(int, row);
    QFETCH(int, column);
    auto grid = makeGrid(3, 1, 1, 5);
    // A write outside the grid must be silent as well as without effect: a dataChanged signal for
    // it would make the views repaint, or look up, cells that do not exist.
    QSignalSpy changes(grid->model(), &QAbstractItemModel::dataChanged);

    grid->setCellText(row, column, "lost");
    QCOMPARE(grid->cellText(row, column), QString());
    QCOMPARE(changes.count(), 0);
    QCOMPARE(grid->rowCount(), 5);
    // The edges next to the probe are untouched.
    QCOMPARE(grid->cellText(4, 2), "r4c2");
    QCOMPARE(grid->cellText(0, 0), "r0c0");

    // The last valid cell of the 5 by 3 grid, just inside the "row past end" and "column past end"
    // probes. The non-ASCII text has to come back the same from the grid and from the model role.
    grid->setCellText(4, 2, "中文 甲乙");
    QCOMPARE(grid->cellText(4, 2), "中文 甲乙");
    QCOMPARE(role(*grid, 4, 2, Qt::DisplayRole).toString(), "中文 甲乙");
}

// Valid positions run from the first body row, 2, up to and including the row count, 4, where
// inserting means appending. Any other position leaves the grid as it was, so the expected list
// then has four entries and no blank.
void TestGridControl::insertRow_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first body row") << 2 << QStringList{"r0c0", "r1c0", "", "r2c0", "r3c0"};
    QTest::newRow("middle") << 3 << QStringList{"r0c0", "r1c0", "r2c0", "", "r3c0"};
    QTest::newRow("append at rowCount") << 4 << QStringList{"r0c0", "r1c0", "r2c0", "r3c0", ""};
    QTest::newRow("inside header rows") << 1 << QStringList{"r0c0", "r1c0", "r2c0", "r3c0"};
    QTest::newRow("past the end") << 5 << QStringList{"r0c0", "r1c0", "r2c0", "r3c0"};
    QTest::newRow("negative") << -1 << QStringList{"r0c0", "r1c0", "r2c0", "r3c0"};
}

void TestGridControl::insertRow() {
    QFETCH(int, position);
    QFETCH(QStringList, expected);
    auto grid = makeGrid(3, 2, 1, 4);
    // Code 3 means right-aligned. It marks the last row, so the test can tell whether a row's look
    // travels with its texts when the row is pushed down.
    grid->setAlignment(3, 0, 3, 2, 3);

    grid->insertRow(position);
    QCOMPARE(firstColumn(*grid), expected);
    // The whole row moves, look included.
    const int moved = expected.indexOf("r3c0");
    QCOMPARE(grid->cellText(moved, 2), "r3c2");
    QCOMPARE(role(*grid, moved, 2, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
    // Gives -1 when the insertion was refused, as the list then holds no empty text. Otherwise it
    // is the new row, which must start with no text and the default left alignment and take
    // nothing over from its neighbours.
    const int fresh = expected.indexOf("");
    if (fresh >= 0) {
        QCOMPARE(grid->cellText(fresh, 2), QString());
        QCOMPARE(role(*grid, fresh, 2, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignLeft | Qt::AlignVCenter));
    }
}

void TestGridControl::deleteRow_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first body row") << 2 << QStringList{"r0c0", "r1c0", "r3c0", "r4c0"};
    QTest::newRow("last row") << 4 << QStringList{"r0c0", "r1c0", "r2c0", "r3c0"};
    QTest::newRow("header row") << 1 << QStringList{"r0c0", "r1c0", "r2c0", "r3c0", "r4c0"};
    QTest::newRow("past the end") << 5 << QStringList{"r0c0", "r1c0", "r2c0", "r3c0", "r4c0"};
}

void TestGridControl::deleteRow() {
    QFETCH(int, row);
    QFETCH(QStringList, expected);
    auto grid = makeGrid(3, 2, 1, 5);
    // Colours one cell of the last row. A look left behind at its old position would then show up
    // on the wrong row, or outlive the row it belonged to.
    grid->setTextColor(4, 1, 4, 1, Qt::red);

    grid->deleteRow(row);
    QCOMPARE(firstColumn(*grid), expected);
    // The coloured last row moves with its text, or goes with it.
    const int last = expected.indexOf("r4c0");
    if (last >= 0) {
        QCOMPARE(role(*grid, last, 1, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QCOMPARE(grid->cellText(last, 2), "r4c2");
    }
    // When the coloured row itself was deleted, last is -1 and matches no row, so every remaining
    // row must be without a text colour.
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (r != last)
            QCOMPARE(role(*grid, r, 1, Qt::ForegroundRole), QVariant());
    }
}

// Cells come as one flat list, three to a row. Everything from firstRow down is replaced: nine
// cells from row 1 make rows 1 to 3, and no cells at all leave the header row alone.
void TestGridControl::setBodyRows_data() {
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("cellCount");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all body rows") << 1 << 9 << QStringList{"r0c0", "n0", "n3", "n6"};
    QTest::newRow("from a later row") << 3 << 6 << QStringList{"r0c0", "r1c0", "r2c0", "n0", "n3"};
    // The grid has rows 0 to 4, so starting at row 7 keeps all five, adds 5 and 6 as blank rows
    // and puts the new cells in row 7.
    QTest::newRow("past the end is padded")
        << 7 << 3 << QStringList{"r0c0", "r1c0", "r2c0", "r3c0", "r4c0", "", "", "n0"};
    QTest::newRow("short last row") << 1 << 4 << QStringList{"r0c0", "n0", "n3"};
    QTest::newRow("nothing") << 1 << 0 << QStringList{"r0c0"};
}

void TestGridControl::setBodyRows() {
    QFETCH(int, firstRow);
    QFETCH(int, cellCount);
    QFETCH(QStringList, expected);
    auto grid = makeGrid(3, 1, 1, 5);
    // Looks and merges are laid over header and body beforehand, so that the checks below can tell
    // kept rows from replaced ones.
    grid->setAlignment(0, 0, 4, 2, 3);
    grid->setBackgroundColor(1, 1, 4, 2, Qt::yellow);
    grid->merge(0, 1, 0, 2); // header merge
    grid->merge(3, 1, 4, 2); // body merge

    std::vector<QString> cells;
    for (int i = 0; i < cellCount; ++i)
        cells.push_back(QStringLiteral("n%1").arg(i));
    grid->setBodyRows(firstRow, std::move(cells));

    QCOMPARE(firstColumn(*grid), expected);
    // Is -1 for the case without cells, but then the loop that uses it does not run.
    const int firstNew = expected.indexOf("n0");
    // Turns the flat index back into a place: cell 4 belongs one row below firstNew, in column 1.
    for (int i = 0; i < cellCount; ++i)
        QCOMPARE(grid->cellText(firstNew + i / 3, i % 3), QStringLiteral("n%1").arg(i));
    // A last row given too few cells is filled up with empty ones: with four cells, n3 stands
    // alone in its row and column 2 there has no text.
    if (cellCount % 3 != 0)
        QCOMPARE(grid->cellText(grid->rowCount() - 1, 2), QString());

    // New rows start plain; kept rows keep their look.
    for (int r = 0; r < grid->rowCount(); ++r) {
        // The second condition matters when firstRow is 7: rows 5 and 6 lie above it but did not
        // exist before, so they are new and must be plain.
        const bool kept = r < firstRow && r < 5;
        const int align =
            kept ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        QCOMPARE(role(*grid, r, 2, Qt::TextAlignmentRole).toInt(), align);
        // The header row is left out because it has a background of its own, whether or not its
        // cells were given a colour.
        if (r >= 1)
            QCOMPARE(role(*grid, r, 2, Qt::BackgroundRole).isValid(), kept);
    }
    // The header merge stays; the body merge goes unless its rows were kept.
    for (Area area : kAreas) {
        const QTableView& view = *grid->view(area);
        QCOMPARE(view.columnSpan(0, 1), 2);
        // The body merge covers rows 3 and 4, so it survives just when the replacement starts
        // below row 4, as in the padded case. Starting at row 3 or above removes it.
        QCOMPARE(view.rowSpan(3, 1), firstRow > 4 ? 2 : 1);
    }

    // Rows on either side of firstRow are inserted and deleted alike.
    QStringList texts = firstColumn(*grid);
    // From here texts repeats on a plain list what the grid is asked to do. The edits touch rows
    // kept from the old grid and rows from the new list, so an offset wrong by one at the border
    // between them shows.
    grid->insertRow(firstRow);
    texts.insert(firstRow, QString());
    grid->deleteRow(1);
    texts.removeAt(1);
    grid->insertRow(grid->rowCount());
    texts.append(QString());
    grid->deleteRow(firstRow);
    texts.removeAt(firstRow);
    QCOMPARE(firstColumn(*grid), texts);
}

// Filling a large body has to reach the views as a single modelReset. A signal for each row or
// cell would make all four views redo their layout again and again.
void TestGridControl::setBodyRowsIsOneReset() {
    auto grid = makeGrid(4, 2, 1, 10);
    QSignalSpy resets(grid->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(grid->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(grid->model(), &QAbstractItemModel::rowsInserted);

    // 4000 cells in four columns make 1000 rows; with the two header rows the grid then counts
    // 1002.
    std::vector<QString> cells(4 * 1000, QStringLiteral("x"));
    grid->setBodyRows(2, std::move(cells));
    QCOMPARE(grid->rowCount(), 1002);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(inserts.count(), 0);
}

namespace {

// Rows whose texts are made when asked: "<id>:<column>", each row an id; a
// cell set keeps its text. Counts what it was asked.
class IdRows final : public GridRows {
public:
    // Ids begin at 100, so a text such as "102:1" names its record and cannot be mistaken for a
    // row number.
    explicit IdRows(int count) {
        for (int i = 0; i < count; ++i)
            ids.push_back(100 + i);
    }
    // The position in this list is the row counted from the body's start, not the grid's row
    // number. An id of -1 marks a blank row.
    std::vector<int> ids;
    // Keyed by id and not by row, so a text that was set stays with its record when rows are
    // inserted or removed above it.
    std::map<std::pair<int, int>, QString> set; // (id, column)
    mutable int asked = 0;

    int count() const override { return int(ids.size()); }
    // An id below zero gives an empty text before the map is consulted. Otherwise a text set
    // earlier wins over the one made from id and column.
    QString text(int row, int column) const override {
        ++asked;
        const int id = ids[size_t(row)];
        if (id < 0)
            return QString();
        const auto it = set.find({id, column});
        return it != set.end() ? it->second : QStringLiteral("%1:%2").arg(id).arg(column);
    }
    void setText(int row, int column, const QString& text) override {
        set[{ids[size_t(row)], column}] = text;
    }
    void insertBlank(int row, int count) override {
        ids.insert(ids.begin() + row, size_t(count), -1);
    }
    // Erases the ids and leaves the map alone, so texts set for a removed record stay in the map;
    // the size check at the end of typedBodyMakesItsTexts counts on this.
    void remove(int row, int count) override {
        ids.erase(ids.begin() + row, ids.begin() + row + count);
    }
    void resize(int count) override { ids.resize(size_t(count), -1); }
    // Uses the same codes as setAlignment: column 2 gets 3, right-aligned, and the other columns
    // get 0.
    int alignment(int column) const override { return column == 2 ? 3 : 0; }
};

} // namespace

// A body can be an object that makes its texts on request. The grid must map its row numbers onto
// it, pass edits through to it, and keep the rows above it to itself.
void TestGridControl::typedBodyMakesItsTexts() {
    auto grid = makeGrid(3, 2, 1, 3); // header rows and one plain row
    auto rows = std::make_unique<IdRows>(4);
    // The grid takes over ownership on the next line. This plain pointer stays good for as long as
    // the grid holds that body, so it must not be used after another setBodyRows.
    IdRows* body = rows.get();
    grid->setBodyRows(3, std::move(rows));
    QCOMPARE(&grid->bodyRows(), static_cast<GridRows*>(body));
    QCOMPARE(grid->bodyRow(), 3);
    QCOMPARE(firstColumn(*grid),
             (QStringList{"r0c0", "r1c0", "r2c0", "100:0", "101:0", "102:0", "103:0"}));
    QCOMPARE(role(*grid, 4, 1, Qt::DisplayRole).toString(), QString("101:1"));
    // the body's alignment, unless a cell has its own
    QCOMPARE(role(*grid, 4, 2, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
    // Row 2 is a body row that the grid kept itself, above the typed body. The typed body's right
    // alignment for column 2 must not reach it.
    QCOMPARE(role(*grid, 2, 2, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignLeft | Qt::AlignVCenter));
    grid->setAlignment(4, 2, 4, 2, 2);
    QCOMPARE(role(*grid, 4, 2, Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignHCenter | Qt::AlignVCenter));

    // the grid's edits reach the body
    grid->setCellText(5, 1, "x");
    // Grid row 5 is the body's row 2, as the body starts at grid row 3; that row has id 102.
    QCOMPARE(body->set.at({102, 1}), QString("x"));
    // Leaves ids 100, -1, 101, 102, 103 from grid row 3 on. Deleting row 3 then removes 100, and a
    // row count of 5 cuts off 102 and 103, so the body ends with the blank row and 101.
    grid->insertRow(4);
    QCOMPARE(grid->cellText(4, 0), QString());
    QCOMPARE(grid->cellText(5, 0), QString("101:0"));
    grid->deleteRow(3);
    grid->setRowCount(5);
    QCOMPARE(firstColumn(*grid), (QStringList{"r0c0", "r1c0", "r2c0", "", "101:0"}));
    QCOMPARE(body->count(), 2);
    grid->setCellText(1, 1, "header"); // header rows stay the grid's own
    QCOMPARE(grid->cellText(1, 1), QString("header"));
    // Still just the entry for (102, 1): the header text was stored by the grid and never reached
    // the body.
    QCOMPARE(body->set.size(), size_t(1));
}

void TestGridControl::insertAndChangeBodyRows() {
    auto grid = makeGrid(3, 1, 1, 1);
    auto rows = std::make_unique<IdRows>(3);
    IdRows* body = rows.get();
    grid->setBodyRows(1, std::move(rows));
    grid->setBackgroundColor(2, 1, 2, 1, Qt::yellow);
    // The colour and the merge both start at record 101 in row 2. Two rows inserted at that very
    // row must push them down to row 4 and not stretch or split the merge.
    grid->merge(2, 1, 3, 2);
    QSignalSpy resets(grid->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(grid->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(grid->model(), &QAbstractItemModel::dataChanged);

    // The callback gets the body and the body's own index of the first new row. Grid row 2 is
    // index 1 here, and the blank rows are already in place, so the callback just fills them in.
    QVERIFY(grid->insertBodyRows(2, 2, [](GridRows& b, int at) {
        auto& r = static_cast<IdRows&>(b);
        r.ids[size_t(at)] = 7;
        r.ids[size_t(at) + 1] = 8;
    }));
    QCOMPARE(firstColumn(*grid), (QStringList{"r0c0", "100:0", "7:0", "8:0", "101:0", "102:0"}));
    QCOMPARE(inserts.count(), 1);
    // the look and the merge stay with their row
    QCOMPARE(role(*grid, 4, 1, Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    QCOMPARE(role(*grid, 2, 1, Qt::BackgroundRole).isValid(), false);
    QCOMPARE(spanAt(*grid->view(Area::Body), 4, 1), QRect(1, 4, 2, 2));
    QVERIFY(!grid->insertBodyRows(0, 1, nullptr)); // the header row is no body row
    // With six rows, 6 would be the append position and 7 lies beyond it. A refused call returns
    // false, and passing no callback does no harm there.
    QVERIFY(!grid->insertBodyRows(7, 1, nullptr));

    // Record 101 moved on to index 3 after the insertion; index 2 is the second inserted row, id
    // 8, shown in grid row 3. Changing it inside the callback lets the grid announce the change to
    // the views.
    grid->changeBodyRows(3, 3, [&](GridRows&) { body->ids[2] = 9; });
    QCOMPARE(grid->cellText(3, 2), QString("9:2"));
    // Both spies cover the insertion as well: together the two calls may cause one dataChanged and
    // no reset, so the views keep their place.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(resets.count(), 0);

    // the look of a whole block goes at once
    grid->setTextColor(1, 0, 5, 2, Qt::red);
    grid->clearLooks(1, 0, 5, 2);
    for (int r = 1; r < 6; ++r)
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(role(*grid, r, c, Qt::ForegroundRole), QVariant());
            // Compared with a fresh grid and not with an empty value, because cells in the fixed
            // column have a background even without a look of their own.
            QCOMPARE(role(*grid, r, c, Qt::BackgroundRole),
                     role(*makeGrid(3, 1, 1, 6), r, c, Qt::BackgroundRole));
        }
}

void TestGridControl::deleteRowsAtOnce_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    // The typed body has seven rows and starts at row 5, so both kinds of grid have 12 rows and
    // the same row numbers can be used for each.
    QTest::addColumn<int>("bodyRow"); // first row of a typed body; 0: a plain grid
    QTest::newRow("above the merge") << 2 << 2 << 0;
    QTest::newRow("the merge's top") << 5 << 2 << 0;
    QTest::newRow("the whole merge and more") << 4 << 5 << 0;
    QTest::newRow("inside the merge") << 6 << 1 << 0;
    QTest::newRow("past the end") << 9 << 5 << 0;
    QTest::newRow("from a header row") << 0 << 3 << 0;
    // Rows 3 to 6: two rows the grid holds itself and the first two of the typed body, so one call
    // has to remove rows from both stores.
    QTest::newRow("across kept rows and a typed body") << 3 << 4 << 5;
    QTest::newRow("in a typed body") << 6 << 3 << 5;
}

// Deleting a block of rows leaves the grid as deleting them one by one does.
void TestGridControl::deleteRowsAtOnce() {
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(int, bodyRow);
    std::unique_ptr<GridControl> grids[2];
    // Both grids are built alike. The merges and colours come after setBodyRows, since replacing
    // the body would take those on the replaced rows away.
    for (auto& grid : grids) {
        grid = makeGrid(4, 2, 1, 12);
        if (bodyRow > 0)
            grid->setBodyRows(bodyRow, std::make_unique<IdRows>(7));
        grid->merge(5, 1, 7, 2);
        grid->merge(0, 1, 1, 3);
        grid->setTextColor(6, 0, 10, 3, Qt::red);
    }
    grids[0]->deleteRows(row, count);
    // rows row..row + count - 1 that are body rows, the first of them each time
    const int from = std::max(row, 2);
    // The row to delete stays the same because each deletion moves the next one up into its place.
    // For row 0 and count 3 the start is raised to 2 and one row goes; for row 9 and count 5 the
    // end is cut at 12 and three rows go.
    for (int k = from; k < std::min(row + count, 12); ++k)
        grids[1]->deleteRow(from);
    QCOMPARE(grids[0]->rowCount(), grids[1]->rowCount());
    for (int r = 0; r < grids[1]->rowCount(); ++r)
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(grids[0]->cellText(r, c), grids[1]->cellText(r, c));
            QCOMPARE(role(*grids[0], r, c, Qt::ForegroundRole),
                     role(*grids[1], r, c, Qt::ForegroundRole));
            for (Area area : kAreas)
                QCOMPARE(spanAt(*grids[0]->view(area), r, c), spanAt(*grids[1]->view(area), r, c));
        }
}

void TestGridControl::merge_data() {
    QTest::addColumn<QRect>("range");    // x left, y top, to right/bottom inclusive
    QTest::addColumn<QRect>("expected"); // x column, y row, width/height in cells
    // Built from two corner points, both inside the range. cells(3, 1, 4, 3) therefore has its
    // corner at column 1, row 3 and is three columns wide and two rows high, the same form that
    // spanAt returns.
    const auto cells = [](int top, int left, int bottom, int right) {
        return QRect(QPoint(left, top), QPoint(right, bottom));
    };
    QTest::newRow("body block") << cells(3, 1, 4, 3) << QRect(1, 3, 3, 2);
    QTest::newRow("header row across columns") << cells(0, 2, 0, 4) << QRect(2, 0, 3, 1);
    QTest::newRow("header rows downward") << cells(0, 0, 1, 0) << QRect(0, 0, 1, 2);
    QTest::newRow("clipped at the far corner") << cells(5, 3, 99, 99) << QRect(3, 5, 2, 2);
    // The grid has seven rows and five columns. Rows -4 to 2 and columns -4 to 1 are cut down to
    // rows 0 to 2 and columns 0 to 1, which gives a span two wide and three high.
    QTest::newRow("clipped at negative start") << cells(-4, -4, 2, 1) << QRect(0, 0, 2, 3);
    QTest::newRow("wholly outside") << cells(9, 0, 12, 2) << QRect();
    // A range of one cell makes no span, so a null rectangle is expected, the same as for a range
    // wholly outside.
    QTest::newRow("single cell") << cells(3, 3, 3, 3) << QRect();
}

void TestGridControl::merge() {
    QFETCH(QRect, range);
    QFETCH(QRect, expected);
    auto grid = makeGrid(5, 2, 1, 7);

    grid->merge(range.top(), range.left(), range.bottom(), range.right());
    for (Area area : kAreas) {
        const QTableView& view = *grid->view(area);
        // Where no merge is expected, every cell in every view must still stand alone, which also
        // catches a span put in the wrong place.
        if (expected.isNull()) {
            for (int r = 0; r < 7; ++r) {
                for (int c = 0; c < 5; ++c)
                    QCOMPARE(spanAt(view, r, c).size(), QSize(1, 1));
            }
            continue;
        }
        QCOMPARE(spanAt(view, expected.y(), expected.x()), expected);
    }
    // A merge hides nothing: the covered cells keep their own texts.
    QCOMPARE(grid->cellText(6, 4), "r6c4");
}

// Follows one body merge through insertions and deletions above it, inside it and at its top row,
// with a header merge alongside that must not move.
void TestGridControl::mergesFollowRows() {
    auto grid = makeGrid(4, 1, 1, 8);
    grid->merge(3, 1, 4, 2);
    grid->merge(0, 1, 0, 3);
    // Reports the span if all four views have the same one. Otherwise it returns a rectangle no
    // real span can equal, so the comparison in the test body fails.
    const auto spans = [&](int row, int column) {
        QRect first = spanAt(*grid->view(Area::Body), row, column);
        for (Area area : kAreas)
            if (spanAt(*grid->view(area), row, column) != first)
                return QRect(-1, -1, 0, 0); // the views disagree
        return first;
    };

    grid->insertRow(2); // above the merge
    QCOMPARE(spans(4, 1), QRect(1, 4, 2, 2));
    QCOMPARE(spans(3, 1), QRect(1, 3, 1, 1));
    QCOMPARE(spans(0, 1), QRect(1, 0, 3, 1));

    // The merge covers rows 4 and 5 by now. A row inserted at 5 comes between them and becomes
    // part of it, so it grows to three rows.
    grid->insertRow(5); // inside it
    QCOMPARE(spans(4, 1), QRect(1, 4, 2, 3));

    grid->deleteRow(1); // above it again
    QCOMPARE(spans(3, 1), QRect(1, 3, 2, 3));

    // When the top row goes, the next merged row moves up to row 3 and becomes the new top, so the
    // same row number serves twice and one merged row is left.
    grid->deleteRow(3); // its top row
    grid->deleteRow(3);
    QCOMPARE(spans(3, 1), QRect(1, 3, 2, 1));

    grid->deleteRow(3); // its last row
    QCOMPARE(spans(3, 1), QRect(1, 3, 1, 1));
    QCOMPARE(spans(0, 1), QRect(1, 0, 3, 1));

    // A new merge replaces the one it overlaps.
    grid->merge(0, 2, 0, 3);
    // The older merge is removed whole and not trimmed: column 1, which the new merge does not
    // cover, is a single cell again.
    QCOMPARE(spans(0, 1), QRect(1, 0, 1, 1));
    QCOMPARE(spans(0, 2), QRect(2, 0, 2, 1));
}

void TestGridControl::looksReachModel_data() {
    QTest::addColumn<QString>("look");
    QTest::addColumn<QRect>("range");    // inclusive, x column, y row
    QTest::addColumn<QRect>("affected"); // what is left after clipping; null for nothing

    // QRect keeps the corners as given, even when the bottom lies above the top, so the test gets
    // the "upside down" and far-out ranges unchanged from top(), left(), bottom() and right().
    const auto cells = [](int top, int left, int bottom, int right) {
        return QRect(QPoint(left, top), QPoint(right, bottom));
    };
    // Every look goes through the same seven ranges, because clipping to the six rows and four
    // columns has to work alike for all four setters.
    for (const QString look : {"alignment", "text colour", "background", "word wrap"}) {
        const QByteArray l = look.toUtf8();
        QTest::addRow("%s: body block", l.data()) << look << cells(2, 1, 3, 2) << cells(2, 1, 3, 2);
        QTest::addRow("%s: header and fixed cells", l.data())
            << look << cells(0, 0, 1, 3) << cells(0, 0, 1, 3);
        QTest::addRow("%s: past last row and column", l.data())
            << look << cells(4, 2, 50, 50) << cells(4, 2, 5, 3);
        QTest::addRow("%s: negative start", l.data())
            << look << cells(-3, -1, 0, 0) << cells(0, 0, 0, 0);
        QTest::addRow("%s: below the grid", l.data()) << look << cells(6, 0, 9, 3) << QRect();
        QTest::addRow("%s: right of the grid", l.data()) << look << cells(0, 4, 5, 8) << QRect();
        QTest::addRow("%s: upside down", l.data()) << look << cells(3, 1, 2, 1) << QRect();
    }
}

void TestGridControl::looksReachModel() {
    QFETCH(QString, look);
    QFETCH(QRect, range);
    QFETCH(QRect, affected);
    auto grid = makeGrid(4, 2, 1, 6);
    // An untouched twin gives the values expected outside the range. Header and fixed cells have
    // looks by default, so an empty value would be wrong for them.
    const auto plain = makeGrid(4, 2, 1, 6);
    QSignalSpy changes(grid->model(), &QAbstractItemModel::dataChanged);

    const int t = range.top(), l = range.left(), b = range.bottom(), r = range.right();
    int dataRole = 0;
    QVariant value;
    if (look == "alignment") {
        grid->setAlignment(t, l, b, r, 3);
        dataRole = Qt::TextAlignmentRole;
        value = int(Qt::AlignRight | Qt::AlignVCenter);
    } else if (look == "text colour") {
        grid->setTextColor(t, l, b, r, QColor(200, 0, 0));
        dataRole = Qt::ForegroundRole;
        value = QColor(200, 0, 0);
    } else if (look == "background") {
        grid->setBackgroundColor(t, l, b, r, QColor(255, 255, 160));
        dataRole = Qt::BackgroundRole;
        value = QColor(255, 255, 160);
    } else {
        grid->setWordWrap(t, l, b, r, true);
        dataRole = GridModel::WordWrapRole;
        value = true;
    }

    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 4; ++column) {
            const QVariant got = role(*grid, row, column, dataRole);
            // A null rectangle contains no cell, so for a range that clips to nothing all cells
            // are compared with the twin.
            if (affected.contains(column, row))
                QCOMPARE(got, value);
            else
                QCOMPARE(got, role(*plain, row, column, dataRole));
        }
    }
    QCOMPARE(changes.isEmpty(), affected.isNull());
    // Each signal must name exactly the clipped range. A wider one would repaint cells for
    // nothing, and one not clipped would carry invalid indexes.
    for (const QList<QVariant>& change : changes) {
        const auto from = change.at(0).toModelIndex();
        const auto to = change.at(1).toModelIndex();
        QCOMPARE(QRect(QPoint(from.column(), from.row()), QPoint(to.column(), to.row())), affected);
    }
}

void TestGridControl::looksOfOneCellAreIndependent() {
    auto grid = makeGrid(4, 1, 1, 4);
    grid->setAlignment(2, 2, 2, 2, 2);
    grid->setTextColor(2, 2, 2, 2, Qt::blue);
    grid->setBackgroundColor(2, 2, 2, 2, Qt::green);
    grid->setWordWrap(2, 2, 2, 2, true);

    // Reads all four looks after each step, so a setter that changes its own look and upsets
    // another one in the same cell is caught.
    const auto check = [&](int align, QColor text, QColor back, bool wrap) {
        QCOMPARE(role(*grid, 2, 2, Qt::TextAlignmentRole).toInt(), align | Qt::AlignVCenter);
        QCOMPARE(role(*grid, 2, 2, Qt::ForegroundRole).value<QColor>(), text);
        QCOMPARE(role(*grid, 2, 2, Qt::BackgroundRole).value<QColor>(), back);
        QCOMPARE(role(*grid, 2, 2, GridModel::WordWrapRole).toBool(), wrap);
    };
    check(Qt::AlignHCenter, Qt::blue, Qt::green, true);
    grid->setAlignment(2, 2, 2, 2, 3);
    check(Qt::AlignRight, Qt::blue, Qt::green, true);
    grid->setWordWrap(2, 2, 2, 2, false);
    check(Qt::AlignRight, Qt::blue, Qt::green, false);
    grid->setTextColor(2, 2, 2, 2, Qt::green);
    grid->setBackgroundColor(2, 2, 2, 2, Qt::blue);
    check(Qt::AlignRight, Qt::green, Qt::blue, false);
    // An invalid colour takes the cell's own colour away again.
    grid->setBackgroundColor(2, 2, 2, 2, QColor());
    // The cell falls back to no background at all, and taking that colour away leaves the text
    // colour in place.
    QCOMPARE(role(*grid, 2, 2, Qt::BackgroundRole), QVariant());
    QCOMPARE(role(*grid, 2, 2, Qt::ForegroundRole).value<QColor>(), QColor(Qt::green));
    // Unknown alignment codes change nothing.
    grid->setAlignment(2, 2, 2, 2, 7);
    QCOMPARE(role(*grid, 2, 2, Qt::TextAlignmentRole).toInt(), Qt::AlignRight | Qt::AlignVCenter);
}

// Gives 2999 rows different colours, in two columns, to show that a large number of distinct looks
// is stored without any of them being mixed up.
void TestGridControl::manyColours() {
    const int rows = 3000;
    auto grid = std::make_unique<GridControl>(2, 1, 0, 22);
    grid->setRowCount(rows);
    // The factor is odd, so the low 24 bits differ for every i in use, even where the unsigned
    // product wraps around. The OR sets the alpha bits, which makes each colour opaque.
    const auto colour = [](int i) { return QColor::fromRgb(QRgb(0xff000000u | (i * 2654435u))); };
    for (int r = 1; r < rows; ++r) {
        grid->setBackgroundColor(r, 0, r, 0, colour(r));
        // Uses the same colours in reverse order, so the two cells of a row nearly always differ
        // and a swap of text and background colour would show.
        grid->setTextColor(r, 1, r, 1, colour(rows - r));
    }
    for (int r = 1; r < rows; ++r) {
        QCOMPARE(role(*grid, r, 0, Qt::BackgroundRole).value<QColor>(), colour(r));
        QCOMPARE(role(*grid, r, 1, Qt::ForegroundRole).value<QColor>(), colour(rows - r));
    }
}

void TestGridControl::alternatingRowColours() {
    auto grid = makeGrid(4, 2, 1, 7);
    const QColor a(250, 250, 250), b(220, 235, 250), own(255, 200, 200);
    const QColor grey = GridModel::headerBackground();
    grid->setBackgroundColor(4, 3, 4, 3, own);
    grid->setAlternatingRowColors(true, a, b);

    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Counted from the first body row and not from the grid's top: row 2 gets a, row 3
            // gets b. The tests below then apply the precedence: header grey and a cell's own
            // colour both win over the alternating ones.
            QColor expected = (r - 2) % 2 == 0 ? a : b;
            if (r < 2 || c < 1)
                expected = grey;
            if (r == 4 && c == 3)
                expected = own;
            QCOMPARE(role(*grid, r, c, Qt::BackgroundRole).value<QColor>(), expected);
        }
    }
    // Rows keep alternating by position after an insertion.
    grid->insertRow(3);
    // Row 3 is the new row and takes b; the row it pushed down to 4 takes a. The colours belong to
    // positions, whereas the cell with its own colour moves from row 4 to row 5, as the last check
    // shows.
    QCOMPARE(role(*grid, 3, 2, Qt::BackgroundRole).value<QColor>(), b);
    QCOMPARE(role(*grid, 4, 2, Qt::BackgroundRole).value<QColor>(), a);

    grid->setAlternatingRowColors(false, a, b);
    QCOMPARE(role(*grid, 3, 2, Qt::BackgroundRole), QVariant());
    QCOMPARE(role(*grid, 5, 3, Qt::BackgroundRole).value<QColor>(), own);
}

void TestGridControl::textWidthFollowsTheTexts() {
    auto grid = makeGrid(2, 1, 0, 1);
    const QFontMetrics metrics(grid->view(Area::Body)->font());
    // the text, the margins each side and the grid line
    const auto needs = [&](const QString& text) { return metrics.horizontalAdvance(text) + 7; };
    grid->setCellText(0, 0, QStringLiteral("一个很长很长很长的表头"));
    QCOMPARE(grid->textWidth(0), 0); // header rows are not the body's
    // Four cells in two columns make two body rows. The width of a column is that of its widest
    // body text, so the second row decides for both columns here.
    grid->setBodyRows(1, {"县教育局", "1.00", "Tolmar财建[2027]12号", "10,000.00"});
    QCOMPARE(grid->textWidth(0), needs("Tolmar财建[2027]12号"));
    QCOMPARE(grid->textWidth(1), needs("10,000.00"));
    // a changed or added row widens what is known; a new body is measured anew
    grid->setCellText(1, 1, "1,234,567.00");
    QCOMPARE(grid->textWidth(1), needs("1,234,567.00"));
    // The grid has three rows at this point, so 3 is the append position. The added row is blank
    // at first and widens the column once its text is set.
    grid->insertRow(3);
    grid->setCellText(3, 0, "Tolmar县教育局直属第一实验小学");
    QCOMPARE(grid->textWidth(0), needs("Tolmar县教育局直属第一实验小学"));
    // Both new texts are narrower than the old ones, so a width that could merely grow would fail
    // here.
    grid->setBodyRows(1, {"县", "2.00"});
    QCOMPARE(grid->textWidth(0), needs("县"));
    QCOMPARE(grid->textWidth(1), needs("2.00"));
}

// Width 0 stands for a hidden column, and a later positive width must bring it back. Columns start
// 60 wide, so the two fixed ones take 120, then 60 + 90 = 150 after the change.
void TestGridControl::columnWidthZeroHides() {
    auto grid = makeGrid(6, 1, 2, 10);
    showGrid(*grid);
    QCOMPARE(grid->columnWidth(4), 60);
    QCOMPARE(grid->view(Area::FixedColumns)->width(), 120);

    grid->setColumnWidth(4, 0);
    grid->setColumnWidth(1, 90);
    QCOMPARE(grid->columnWidth(4), 0);
    QCOMPARE(grid->columnWidth(1), 90);
    for (Area area : kAreas) {
        QVERIFY(grid->view(area)->isColumnHidden(4));
        QCOMPARE(grid->view(area)->columnWidth(1), 90);
    }
    QCOMPARE(grid->view(Area::FixedColumns)->width(), 150);
    QCOMPARE(grid->view(Area::Corner)->width(), 150);

    grid->setColumnWidth(4, 75);
    QCOMPARE(grid->columnWidth(4), 75);
    for (Area area : kAreas) {
        QVERIFY(!grid->view(area)->isColumnHidden(4));
        QCOMPARE(grid->view(area)->columnWidth(4), 75);
    }

    // Hiding the fixed columns leaves nothing frozen at the left.
    grid->setColumnWidth(0, 0);
    // With both fixed columns at 0, the two views at the left have nothing to show and must be
    // hidden, while the header row view stays.
    grid->setColumnWidth(1, 0);
    QVERIFY(grid->view(Area::FixedColumns)->isHidden());
    QVERIFY(grid->view(Area::Corner)->isHidden());
    QVERIFY(!grid->view(Area::HeaderRows)->isHidden());

    grid->setColumnWidth(9, 40); // outside: nothing
    QCOMPARE(grid->columnWidth(9), 0);
}

void TestGridControl::currentCellScrollsClearOfFrozenViews_data() {
    QTest::addColumn<QList<QPoint>>("cells"); // visited in turn; x column, y row
    QTest::newRow("down then back up") << QList<QPoint>{{5, 80}, {5, 2}, {5, 50}, {5, 3}, {5, 99}};
    QTest::newRow("right then back left") << QList<QPoint>{{11, 10}, {2, 10}, {9, 10}, {3, 10}};
    QTest::newRow("up one row at a time")
        << QList<QPoint>{{5, 60}, {5, 40}, {5, 39}, {5, 38}, {5, 37}};
    QTest::newRow("down one row at a time")
        << QList<QPoint>{{5, 6}, {5, 7}, {5, 8}, {5, 9}, {5, 10}, {5, 11}, {5, 12}};
    QTest::newRow("left one column at a time")
        << QList<QPoint>{{11, 10}, {6, 10}, {5, 10}, {4, 10}, {3, 10}, {2, 10}};
    QTest::newRow("diagonal") << QList<QPoint>{{11, 99}, {2, 2}, {11, 2}, {2, 99}};
    // The steps go to cells that lie in a frozen part in one or both directions; the test then
    // expects the scroll bar of that direction not to move.
    QTest::newRow("frozen cells do not scroll")
        << QList<QPoint>{{11, 60}, {0, 60}, {11, 0}, {1, 1}};
}

// Ctrl-clicks add rows to the selection where the grid allows it; the
// current row is the one last clicked either way, and a single-selection grid
// keeps one row.
void TestGridControl::severalRowsSelectedByTheMouse_data() {
    QTest::addColumn<bool>("multi");
    QTest::addColumn<QList<int>>("selected");
    QTest::newRow("several rows") << true << QList<int>{2, 4, 5};
    QTest::newRow("one row") << false << QList<int>{5};
}

void TestGridControl::severalRowsSelectedByTheMouse() {
    QFETCH(bool, multi);
    QFETCH(QList<int>, selected);
    auto grid = makeGrid(4, 2, 1, 6);
    grid->setMultiRowSelection(multi);
    showGrid(*grid, QSize(400, 260));
    QTableView& body = *grid->view(Area::Body);
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        // visualRect is relative to the viewport that gets the click. Column 2 is used because
        // column 0 is fixed and its view lies over the body there.
        const QRect rect = body.visualRect(grid->model()->index(row, 2));
        QTest::mouseClick(body.viewport(), Qt::LeftButton, modifiers, rect.center());
    };
    click(4, Qt::NoModifier);
    click(2, Qt::ControlModifier);
    click(5, Qt::ControlModifier);
    QCOMPARE(grid->currentRow(), 5);
    // Rows come back in ascending order, {2, 4, 5}, although they were clicked in the order 4, 2,
    // 5.
    const std::vector<int> rows = grid->selectedRows();
    QCOMPARE(QList<int>(rows.begin(), rows.end()), selected);
}

void TestGridControl::currentCellScrollsClearOfFrozenViews() {
    QFETCH(QList<QPoint>, cells);
    auto grid = makeGrid(12, 2, 2, 100);
    showGrid(*grid, QSize(400, 260));
    // The body view also reaches beneath the frozen views. A cell can therefore be inside its
    // viewport and still be covered, which is what a plain scroll to the cell would not notice.
    const QTableView& body = *grid->view(Area::Body);
    const QRect port = body.viewport()->rect();
    // Two header rows of 22 cover the top 44 pixels and two fixed columns of 60 the left 120. A
    // current cell must lie wholly below and to the right of these.
    const int frozenBottom = 2 * 22;
    const int frozenRight = 2 * 60;

    for (const QPoint& cell : cells) {
        const int row = cell.y(), column = cell.x();
        // Taken before the move, so that a step to a header row or fixed column can be checked to
        // leave that direction's scroll position alone.
        const int h = body.horizontalScrollBar()->value();
        const int v = body.verticalScrollBar()->value();
        grid->setCurrentCell(row, column);
        QCOMPARE(grid->currentRow(), row);
        QCOMPARE(grid->currentColumn(), column);

        const QRect rect = body.visualRect(grid->model()->index(row, column));
        if (row >= 2) {
            QVERIFY2(rect.top() >= frozenBottom && rect.bottom() <= port.bottom(),
                     qPrintable(QStringLiteral("row %1 at y %2").arg(row).arg(rect.top())));
        } else {
            QCOMPARE(body.verticalScrollBar()->value(), v);
        }
        if (column >= 2) {
            QVERIFY2(rect.left() >= frozenRight && rect.right() <= port.right(),
                     qPrintable(QStringLiteral("column %1 at x %2").arg(column).arg(rect.left())));
        } else {
            QCOMPARE(body.horizontalScrollBar()->value(), h);
        }
        // The frozen views show the same rows and columns as the body.
        const QTableView& left = *grid->view(Area::FixedColumns);
        const QTableView& top = *grid->view(Area::HeaderRows);
        // Works as a plain comparison because each frozen view shares its scrolling axis's origin
        // with the body: equal tops mean that row texts line up across the border.
        QCOMPARE(left.visualRect(grid->model()->index(row, 0)).top(), rect.top());
        QCOMPARE(top.visualRect(grid->model()->index(0, column)).left(), rect.left());
    }
}

void TestGridControl::currentCellSetBeforeShow() {
    auto grid = makeGrid(12, 2, 2, 100);
    // The viewport has no final size yet, so the cell has to be brought into sight again once the
    // grid is shown.
    grid->setCurrentCell(50, 3);
    showGrid(*grid, QSize(400, 260));
    // Lets the event loop run, so that work put off until after showing is done before positions
    // are read.
    QTest::qWait(1);
    const QTableView& body = *grid->view(Area::Body);
    // Column 3 fits without scrolling sideways; row 50 is brought clear of the header rows.
    QCOMPARE(body.horizontalScrollBar()->value(), 0);
    const QRect rect = body.visualRect(grid->model()->index(50, 3));
    QVERIFY(rect.top() >= 2 * 22);
    QVERIFY(rect.bottom() <= body.viewport()->rect().bottom());
}

void TestGridControl::currentCellOutsideGridClears() {
    auto grid = makeGrid(4, 1, 1, 5);
    QCOMPARE(grid->currentRow(), -1);
    grid->setCurrentCell(0, 2); // a header row may be current
    QCOMPARE(grid->currentRow(), 0);
    grid->setCurrentCell(3, 1);
    QCOMPARE(grid->currentRow(), 3);
    QVERIFY(grid->view(Area::Body)->selectionModel()->isRowSelected(3, QModelIndex()));
    // The first row past the end. Both parts of the current cell become -1 and the selection goes
    // too; the old row must not stay highlighted.
    grid->setCurrentCell(5, 1);
    QCOMPARE(grid->currentRow(), -1);
    QCOMPARE(grid->currentColumn(), -1);
    QVERIFY(!grid->view(Area::Body)->selectionModel()->hasSelection());
}

void TestGridControl::cursorKeysStayOutOfHeaderRows() {
    auto grid = makeGrid(6, 2, 1, 40);
    showGrid(*grid);
    QTableView* body = grid->view(Area::Body);
    grid->setCurrentCell(3, 3);
    QTest::keyClick(body, Qt::Key_Up);
    QCOMPARE(grid->currentRow(), 2);
    // Row 2 is the first body row, so a further step up, by one row or by a page, has to stay
    // there. The Down key at the end shows that the cursor is not stuck.
    QTest::keyClick(body, Qt::Key_Up);
    QCOMPARE(grid->currentRow(), 2);
    QTest::keyClick(body, Qt::Key_PageUp);
    QCOMPARE(grid->currentRow(), 2);
    QTest::keyClick(body, Qt::Key_Down);
    QCOMPARE(grid->currentRow(), 3);
}

void TestGridControl::wheelOverFrozenPartsScrollsBody_data() {
    // The area passes through the table as an int and is cast back to the enum in the test.
    QTest::addColumn<int>("area");
    QTest::newRow("body") << int(Area::Body);
    QTest::newRow("fixed columns") << int(Area::FixedColumns);
    QTest::newRow("header rows") << int(Area::HeaderRows);
    QTest::newRow("corner") << int(Area::Corner);
}

void TestGridControl::wheelOverFrozenPartsScrollsBody() {
    QFETCH(int, area);
    auto grid = makeGrid(12, 2, 2, 100);
    showGrid(*grid);
    QTableView* view = grid->view(Area(area));
    const QPoint at(20, 20);
    // An angle delta of -120 is one notch towards the user, which scrolls down. The event goes
    // straight to the viewport and is handled before sendEvent returns.
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);

    const int scrolled = grid->view(Area::Body)->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    QCOMPARE(grid->view(Area::FixedColumns)->verticalScrollBar()->value(), scrolled);
    // Header rows and corner must stay at the top even when the wheel turned over them: the body
    // scrolls, and the fixed columns follow it.
    QCOMPARE(grid->view(Area::HeaderRows)->verticalScrollBar()->value(), 0);
    QCOMPARE(grid->view(Area::Corner)->verticalScrollBar()->value(), 0);
}

void TestGridControl::rowHeight_data() {
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("changed"); // 0: left as built
    QTest::newRow("from the constructor") << 50 << 0;
    QTest::newRow("taller") << 22 << 40;
    // A height smaller than the font needs is still taken exactly as asked, in every view, and not
    // raised to a minimum by the style.
    QTest::newRow("below the font's height") << 22 << 9;
}

void TestGridControl::rowHeight() {
    QFETCH(int, initial);
    QFETCH(int, changed);
    auto grid = makeGrid(5, 2, 1, 60, initial);
    showGrid(*grid);
    if (changed > 0)
        grid->setRowHeight(changed);
    const int height = changed > 0 ? changed : initial;
    QCOMPARE(grid->rowHeight(), height);
    for (Area area : kAreas) {
        for (int row : {0, 1, 2, 59})
            QCOMPARE(grid->view(area)->rowHeight(row), height);
    }
    // The frozen views must be resized along with their rows. At the old height they would cut off
    // header rows or cover body rows.
    QCOMPARE(grid->view(Area::HeaderRows)->height(), 2 * height);
    QCOMPARE(grid->view(Area::Corner)->height(), 2 * height);
    // Going to the last row after the change shows that scrolling reckons with the new height,
    // both for the header rows and at the bottom edge.
    grid->setCurrentCell(59, 2);
    const QRect rect = grid->view(Area::Body)->visualRect(grid->model()->index(59, 2));
    QVERIFY(rect.top() >= 2 * height);
    QVERIFY(rect.bottom() <= grid->view(Area::Body)->viewport()->rect().bottom());
}

void TestGridControl::fixedCellClicked_data() {
    QTest::addColumn<int>("area");
    QTest::addColumn<QPoint>("scrollTo"); // made current first; x column, y row
    QTest::addColumn<QPoint>("cell");     // clicked
    QTest::addColumn<QPoint>("reported"); // (-1, -1): no FixedCellClicked

    const int header = int(Area::HeaderRows), fixed = int(Area::FixedColumns);
    QTest::newRow("header row") << header << QPoint(2, 2) << QPoint(5, 0) << QPoint(5, 0);
    QTest::newRow("second header row") << header << QPoint(2, 2) << QPoint(3, 1) << QPoint(3, 1);
    QTest::newRow("header after scrolling right")
        << header << QPoint(11, 2) << QPoint(10, 1) << QPoint(10, 1);
    // The merge covers rows 0 and 1 in columns 6 and 7. A click anywhere in it is reported as its
    // top-left cell, row 0, column 6.
    QTest::newRow("merged header cell") << header << QPoint(2, 2) << QPoint(7, 1) << QPoint(6, 0);
    QTest::newRow("corner") << int(Area::Corner) << QPoint(11, 70) << QPoint(1, 1) << QPoint(1, 1);
    QTest::newRow("fixed column") << fixed << QPoint(2, 2) << QPoint(0, 6) << QPoint(0, 6);
    QTest::newRow("fixed column after scrolling down")
        << fixed << QPoint(4, 70) << QPoint(1, 65) << QPoint(1, 65);
    QTest::newRow("body cell") << int(Area::Body) << QPoint(2, 2) << QPoint(4, 6) << QPoint(-1, -1);
    QTest::newRow("body cell after scrolling")
        << int(Area::Body) << QPoint(11, 70) << QPoint(9, 68) << QPoint(-1, -1);
}

void TestGridControl::fixedCellClicked() {
    QFETCH(int, area);
    QFETCH(QPoint, scrollTo);
    QFETCH(QPoint, cell);
    QFETCH(QPoint, reported);
    auto grid = makeGrid(12, 2, 2, 80);
    grid->merge(0, 6, 1, 7);
    showGrid(*grid);
    grid->setCurrentCell(scrollTo.y(), scrollTo.x());
    const int currentBefore = grid->currentRow();
    QSignalSpy fixedClicks(grid.get(), &GridControl::FixedCellClicked);
    QSignalSpy releases(grid.get(), &GridControl::leftButtonReleased);

    QTableView* view = grid->view(Area(area));
    const QRect rect = view->visualRect(grid->model()->index(cell.y(), cell.x()));
    // Near the left and the bottom of the cell. For the merged cell visualRect is the whole span,
    // 44 high, so the point falls 39 pixels down, in row 1, and 30 pixels in, in column 6.
    const QPoint at(rect.left() + std::min(rect.width(), 60) / 2, rect.bottom() - 4);
    QVERIFY2(view->viewport()->rect().contains(at), "cell not in sight");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);

    QCOMPARE(releases.count(), 1);
    // This is the row at the pointer's height, not the merge's top: the merged case gives 1 here
    // while the signal reports row 0.
    QCOMPARE(grid->rowUnderPointer(), cell.y());
    if (reported.x() < 0) {
        QCOMPARE(fixedClicks.count(), 0);
        QCOMPARE(grid->currentRow(), cell.y());
        QCOMPARE(grid->currentColumn(), cell.x());
        return;
    }
    QCOMPARE(fixedClicks.count(), 1);
    QCOMPARE(fixedClicks.at(0).at(0).toInt(), reported.y());
    QCOMPARE(fixedClicks.at(0).at(1).toInt(), reported.x());
    if (cell.y() < 2)
        QCOMPARE(grid->currentRow(), currentBefore); // header rows are not selected by mouse
}

void TestGridControl::mouseSignals() {
    auto grid = makeGrid(6, 1, 1, 30);
    showGrid(*grid);
    QSignalSpy left(grid.get(), &GridControl::leftButtonReleased);
    QSignalSpy right(grid.get(), &GridControl::rightButtonReleased);
    QSignalSpy doubles(grid.get(), &GridControl::doubleClicked);
    QSignalSpy moves(grid.get(), &GridControl::mouseMoved);
    QTableView* body = grid->view(Area::Body);
    QTableView* top = grid->view(Area::HeaderRows);
    const auto centre = [&](QTableView* v, int row, int column) {
        return v->visualRect(grid->model()->index(row, column)).center();
    };

    // Moving without a button pressed must already report moves and update the row under the
    // pointer, in the body and over the header rows.
    QTest::mouseMove(body->viewport(), centre(body, 7, 3));
    QVERIFY(!moves.isEmpty());
    QCOMPARE(grid->rowUnderPointer(), 7);
    QTest::mouseMove(top->viewport(), centre(top, 0, 3));
    QCOMPARE(grid->rowUnderPointer(), 0);

    QTest::mouseClick(body->viewport(), Qt::RightButton, Qt::NoModifier, centre(body, 4, 2));
    QCOMPARE(right.count(), 1);
    QCOMPARE(left.count(), 0);
    QCOMPARE(grid->rowUnderPointer(), 4);

    QTest::mouseDClick(body->viewport(), Qt::LeftButton, Qt::NoModifier, centre(body, 5, 2));
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(grid->currentRow(), 5);
    // A double-click on a header row is still signalled, but the current row stays at the 5 set by
    // the double-click before it.
    QTest::mouseDClick(top->viewport(), Qt::LeftButton, Qt::NoModifier, centre(top, 0, 2));
    QCOMPARE(doubles.count(), 2);
    QCOMPARE(grid->currentRow(), 5);

    // Below the last row there is no row under the pointer.
    grid->setRowCount(3);
    // Three rows of 22 end at 66 pixels, far above this point near the bottom of the viewport.
    QTest::mouseMove(body->viewport(), QPoint(200, body->viewport()->height() - 3));
    QCOMPARE(grid->rowUnderPointer(), -1);
}

// The first click of a double-click may re-order the rows (a sort); the
// double-click still goes to the record that was pressed, found by its key.
void TestGridControl::doubleClickFollowsTheRecordPressed_data() {
    QTest::addColumn<QString>("firstClick"); // what the first click does to the rows
    QTest::addColumn<int>("row");            // where the double-click lands
    QTest::addColumn<int>("reportedOn");     // current row when reported; -1: not reported
    QTest::newRow("rows stay") << "nothing" << 3 << 3;
    // Rows 1 to 5 in reverse order: the record pressed in row 2 ends up in row 4, since 6 - 2 = 4.
    QTest::newRow("rows reversed") << "reverse" << 2 << 4;
    // The pressed record is left out of the new rows. Another record then sits under the pointer,
    // and reporting that one would open the wrong record, so no signal may come.
    QTest::newRow("record gone") << "drop" << 2 << -1;
    QTest::newRow("header cell") << "reverse" << 0 << -1;
}

void TestGridControl::doubleClickFollowsTheRecordPressed() {
    QFETCH(QString, firstClick);
    QFETCH(int, row);
    QFETCH(int, reportedOn);
    auto grid = makeGrid(4, 1, 1, 6); // keys r1c0..r5c0 in column 0
    grid->setRecordKeyColumn(0);
    showGrid(*grid);
    // Plays the part of a sort on click: column 0 is a fixed column, so the first click reports
    // FixedCellClicked, and the body is replaced before the double-click arrives.
    connect(grid.get(), &GridControl::FixedCellClicked, grid.get(), [&] {
        std::vector<QString> cells;
        for (int r = grid->rowCount() - 1; r >= 1; --r)
            for (int c = 0; c < 4; ++c)
                if (firstClick == "reverse" || (firstClick == "drop" && r != row))
                    cells.push_back(grid->cellText(r, c));
        if (firstClick != "nothing")
            grid->setBodyRows(1, std::move(cells));
    });
    const QString key = grid->cellText(row, 0);
    QSignalSpy doubles(grid.get(), &GridControl::doubleClicked);
    QSignalSpy releases(grid.get(), &GridControl::leftButtonReleased);
    // Noted while the signal is being sent, because a receiver looks up the record by the current
    // row at that moment.
    int currentWhenReported = -1;
    connect(grid.get(), &GridControl::doubleClicked, grid.get(),
            [&] { currentWhenReported = grid->currentRow(); });

    test::doubleClickCell(*grid, row, 0);
    QCOMPARE(doubles.count(), reportedOn < 0 ? 0 : 1);
    QCOMPARE(currentWhenReported, reportedOn);
    if (reportedOn >= 0)
        QCOMPARE(grid->cellText(reportedOn, 0), key);
    QCOMPARE(releases.count(), 1); // the release ending the double-click is its own
}

// An amount cut short reads as another amount ("9,999,999,9…"): a number that
// does not fit is drawn whole (a little smaller) or as "###", never in part.
// Other texts may end in "…".
void TestGridControl::amountsAreNeverCut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("room");   // column width over the text's own width
    QTest::addColumn<QString>("drawn"); // "whole", "#" or "elided"
    QTest::newRow("amount that fits") << "1,234.50" << 1.5 << "whole";
    // At nine tenths of the needed width a slightly smaller font is enough, so the whole amount is
    // expected. At half the width it is not, and number signs take its place.
    QTest::newRow("amount a little too wide") << "9,999,999,999.00" << 0.9 << "whole";
    QTest::newRow("amount far too wide") << "9,999,999,999.00" << 0.5 << "#";
    QTest::newRow("negative amount far too wide") << "-1,500,000.25" << 0.4 << "#";
    QTest::newRow("date too wide") << "2026-03-02" << 0.5 << "#";
    QTest::newRow("text too wide") << "县教育局城区学校营养餐" << 0.5 << "elided";
}

void TestGridControl::amountsAreNeverCut() {
    QFETCH(QString, text);
    QFETCH(double, room);
    QFETCH(QString, drawn);
    auto grid = makeGrid(3, 1, 1, 3);
    grid->setCellText(1, 1, text);
    grid->setAlignment(1, 1, 1, 1, 3);
    // The width the text needs in its cell: its advance plus 6 for the margins. For a need of 100,
    // a room of 0.5 makes the column 50 wide.
    const int natural = grid->view(Area::Body)->fontMetrics().horizontalAdvance(text) + 6;
    grid->setColumnWidth(1, int(natural * room));
    const QString shown = drawnText(*grid, 1, 1);
    if (drawn == "whole") {
        QCOMPARE(shown, text);
    } else if (drawn == "#") {
        // The number of signs is left open, but there must be at least one and nothing else: a
        // single digit left over could be read as an amount.
        QVERIFY2(!shown.isEmpty() && shown.count(QLatin1Char('#')) == shown.size(),
                 qPrintable(shown));
    } else {
        // What comes before the ellipsis must be an unchanged start of the text.
        QVERIFY2(shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1)),
                 qPrintable(shown));
    }
}

// A wrapped text is drawn whole inside its cell, smaller when a word is wider
// than the cell at the view's font; one that fits at no size runs over.
void TestGridControl::wrappedTextFitsItsCell_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("inside");
    QTest::newRow("date-time in a narrow column") << "2012-11-05 14:03:27" << 70 << true;
    QTest::newRow("log text") << "删除指标：ID-5|县文化局 县教育局" << 120 << true;
    QTest::newRow("too narrow at any size") << "2012-11-05 14:03:27" << 20 << false;
}

void TestGridControl::wrappedTextFitsItsCell() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, inside);
    auto grid = makeGrid(3, 1, 1, 3);
    grid->setRowHeight(50);
    grid->setColumnWidth(1, width);
    grid->setCellText(1, 1, text);
    grid->setWordWrap(1, 1, 1, 1, true);
    TextRecorder device(QSize(width, 50));
    drawCell(*grid, 1, 1, device);
    // Spaces are taken out on both sides, as a line break may swallow or leave one. All other
    // characters must be drawn, in order, also where the text runs over.
    QCOMPARE(device.texts().join(QString()).remove(QLatin1Char(' ')),
             QString(text).remove(QLatin1Char(' ')));
    const QRectF cell(0, 0, width, 50);
    bool allInside = true;
    // Touching the cell's edge counts as inside. The comparison above has already shown that
    // something was drawn, so this loop cannot pass on an empty list.
    for (const QRectF& box : device.boxes())
        allInside = allInside && cell.contains(box);
    QCOMPARE(allInside, inside);
}

void TestGridControl::cutCellShowsItsTextOnHover() {
    auto grid = makeGrid(4, 1, 1, 4);
    grid->setCellText(1, 2, "9,999,999,999.00");
    grid->setCellText(2, 2, "0.00");
    grid->setColumnWidth(2, 40);
    showGrid(*grid);
    QTableView* body = grid->view(Area::Body);
    // Sends the tooltip event directly, so the test need not wait for Qt's hover delay or rely on
    // where the real pointer is.
    auto hover = [&](int row) {
        const QPoint at = body->visualRect(grid->model()->index(row, 2)).center();
        QHelpEvent help(QEvent::ToolTip, at, body->viewport()->mapToGlobal(at));
        QApplication::sendEvent(body->viewport(), &help);
    };
    // a cell that shows its whole text leaves a hint shown over the grid alone
    QToolTip::showText(QCursor::pos(), "hint", grid.get());
    // The cell that fits comes first: it must leave the hint alone, whereas the cut cell in the
    // next step replaces it.
    hover(2);
    QCOMPARE(QToolTip::text(), QString("hint"));
    hover(1);
    QCOMPARE(QToolTip::text(), QString("9,999,999,999.00"));
    // The tooltip is shared by the whole application, so it is put away before the next test.
    QToolTip::hideText();
}

// Dragging a header cell's right edge sets the column's width; it is no click.
// Inside a merged header cell there is no edge to drag.
void TestGridControl::headerEdgeDragResizesTheColumn_data() {
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("resized"); // -1: nothing resized, a click instead
    QTest::newRow("header cell") << int(Area::HeaderRows) << 1 << 3 << 3;
    QTest::newRow("fixed header cell") << int(Area::Corner) << 0 << 0 << 0;
    // The merge covers columns 4 and 5 of row 0. The right edge of column 4 lies in its middle and
    // cannot be dragged; the right edge of column 5 is the merged cell's own and can.
    QTest::newRow("edge inside a merged cell") << int(Area::HeaderRows) << 0 << 4 << -1;
    QTest::newRow("edge of the merged cell") << int(Area::HeaderRows) << 0 << 5 << 5;
}

void TestGridControl::headerEdgeDragResizesTheColumn() {
    QFETCH(int, area);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, resized);
    auto grid = makeGrid(8, 2, 1, 10);
    grid->merge(0, 4, 0, 5);
    showGrid(*grid, QSize(700, 300));
    QTableView* view = grid->view(Area(area));
    QSignalSpy fixedClicks(grid.get(), &GridControl::FixedCellClicked);
    QSignalSpy releases(grid.get(), &GridControl::leftButtonReleased);
    const QRect cell = view->visualRect(grid->model()->index(row, column));
    // The last pixel of the column itself. The cell's rectangle will not do here, since for a
    // merged cell it spans both columns and its right side is the edge of column 5.
    const int edge = view->columnViewportPosition(column) + view->columnWidth(column) - 1;
    const QPoint from(edge, cell.center().y());
    QWidget* port = view->viewport();

    // Moving over the edge with no button held must already change the pointer's shape, which is
    // how a user finds the edge.
    QMouseEvent hover(QEvent::MouseMove, from, port->mapToGlobal(from), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(port, &hover);
    QCOMPARE(port->cursor().shape(), resized < 0 ? Qt::ArrowCursor : Qt::SplitHCursor);

    // The max keeps -1 from being used as a column number. In that case the value plays no part,
    // as the test returns before comparing it.
    const int before = grid->columnWidth(std::max(resized, 0));
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    // The pointer moves 40 pixels with the button held, so the column must end up exactly 40
    // wider: 60 becomes 100, in the body as well as in the header.
    QTest::mouseMove(port, from + QPoint(40, 0));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
    if (resized < 0) {
        QCOMPARE(grid->columnWidth(4), 60);
        QCOMPARE(grid->columnWidth(5), 60);
        return;
    }
    QCOMPARE(grid->columnWidth(resized), before + 40);
    QCOMPARE(grid->view(Area::Body)->columnWidth(resized), before + 40);
    // A drag that also counted as a click could set off whatever the header click does, such as a
    // sort, so neither signal may come.
    QCOMPARE(fixedClicks.count(), 0);
    QCOMPARE(releases.count(), 0);
}

void TestGridControl::printPreviewShowsPages() {
    auto grid = makeGrid(6, 1, 1, 200);
    bool modal = false;
    int pages = 0;
    QTimer poll;
    int polls = 0;
    // The preview is modal and holds up the test until it closes, so this timer looks at the
    // dialog from within and then dismisses it. What it finds is left in modal and pages for the
    // checks afterwards.
    connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++polls > 200)
                QApplication::exit(); // no dialog came up; fails below
            return;
        }
        modal = dialog->isModal();
        if (auto* preview = dialog->findChild<QPrintPreviewWidget*>())
            pages = preview->pageCount();
        // Closes the dialog once pages exist, or gives up after 200 polls of 10 ms, about two
        // seconds, so a preview without pages fails the test and does not hang it.
        if (pages > 0 || ++polls > 200)
            dialog->reject();
    });
    // Has to start before printPreview, which does not return while the dialog is open.
    poll.start(10);
    grid->printPreview(nullptr);
    QVERIFY(modal);
    QVERIFY(pages > 1);
}

void TestGridControl::printsPdf_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("severalPages");
    QTest::newRow("one page") << 10 << false;
    QTest::newRow("many pages") << 400 << true;
}

void TestGridControl::printsPdf() {
    QFETCH(int, rows);
    QFETCH(bool, severalPages);
    auto grid = makeGrid(19, 2, 2, rows);
    grid->merge(0, 4, 0, 8);
    // Wrapping, a merged header and a hidden column inside that merge are set up together, so
    // printing passes through all of them on one page and on many.
    grid->setWordWrap(2, 3, rows - 1, 3, true);
    grid->setColumnWidth(5, 0);
    grid->setPrintTitle("收支明细账", "Noto Sans CJK SC", 16, true, 2);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("grid.pdf");

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    grid->print(&printer);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    QVERIFY(pdf.startsWith("%PDF"));
    // The search text for a page also matches the "/Type /Pages" nodes of the page tree, so those
    // are subtracted: three pages and one node give 4 - 1 = 3.
    const qsizetype pages = pdf.count("/Type /Page") - pdf.count("/Type /Pages");
    QVERIFY2(pages >= 1, pdf.left(400).constData());
    QCOMPARE(pages > 1, severalPages);
}

void TestGridControl::rendersHeadersGrey() {
    auto grid = makeGrid(8, 2, 1, 60);
    grid->setCellText(0, 1, "单位名称");
    grid->setCellText(1, 1, "项目");
    grid->merge(0, 2, 0, 4);
    grid->setCellText(0, 2, "金额（元）");
    grid->setCellText(3, 1, "县财政局");
    grid->setCellText(3, 2, "1,234,567.89");
    grid->setAlignment(2, 2, 59, 4, 3);
    grid->setColumnWidth(1, 90);
    grid->setTextColor(4, 2, 4, 2, Qt::red);
    grid->setBackgroundColor(5, 1, 5, 7, QColor(255, 255, 200));
    // Puts the current row on 6, so that its highlight does not cover rows 3 and 5, whose pixels
    // are read below.
    grid->setCurrentCell(6, 3);
    showGrid(*grid, QSize(420, 240));
    const QColor grey = GridModel::headerBackground();

    const auto pixelAt = [&](const QImage& image, Area area, int row, int column) {
        const QTableView* view = grid->view(area);
        const QRect rect = view->visualRect(grid->model()->index(row, column));
        // Two pixels in from the corner hits the background, clear of the grid lines. The point is
        // mapped to the grid, since each area has a viewport of its own but the image shows them
        // all.
        const QPoint p = view->viewport()->mapTo(grid.get(), rect.topLeft() + QPoint(2, 2));
        // The grabbed image is measured in device pixels, so on a screen with a ratio of 2 the
        // point (10, 5) is found at (20, 10).
        return image.pixelColor(p * image.devicePixelRatio());
    };

    QImage image = grid->grab().toImage();
    QVERIFY(image.save(QDir(QCoreApplication::applicationDirPath()).filePath("gridcontrol.png")));
    QCOMPARE(pixelAt(image, Area::HeaderRows, 0, 6), grey);
    QCOMPARE(pixelAt(image, Area::Corner, 1, 0), grey);
    QCOMPARE(pixelAt(image, Area::FixedColumns, 3, 0), grey);
    // The cell's own background reaches the screen in a body row. The next check makes sure that a
    // plain body cell is not painted in header grey.
    QCOMPARE(pixelAt(image, Area::Body, 5, 3), QColor(255, 255, 200));
    QVERIFY(pixelAt(image, Area::Body, 3, 3) != grey);

    // Scrolled down and right, the frozen parts still show header grey and
    // the body rows pass beneath them.
    grid->setCurrentCell(59, 7);
    // Lets scrolling and repainting that are still pending take place before the second picture is
    // taken.
    QApplication::processEvents();
    image = grid->grab().toImage();
    QVERIFY(image.save(
        QDir(QCoreApplication::applicationDirPath()).filePath("gridcontrol-scrolled.png")));
    // Row 0 and column 0 are read next to the current cell's column and row, so the frozen parts
    // must have followed the scrolling and still be painted on top.
    QCOMPARE(pixelAt(image, Area::HeaderRows, 0, 7), grey);
    QCOMPARE(pixelAt(image, Area::FixedColumns, 59, 0), grey);
    QVERIFY(pixelAt(image, Area::Body, 58, 6) != grey);
}

// Supplies main() with a QApplication and runs the class. The moc file is included after it
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same translation
// unit.
QTEST_MAIN(TestGridControl)
#include "test_gridcontrol.moc"
