#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <Qt>
#include <optional>
#include <vector>

namespace velmora {

// A report template: the page, named memo boxes and at most one detail grid.
// Read from the project's own JSON format (".grf" files, described in
// docs/report-templates.md). Lengths are in millimetres; positions are
// relative to the top left corner of the printable area (inside the margins).

// A length on the page, in millimetres.
using Mm = qreal;

struct ReportFont {
    QString family = QStringLiteral("宋体");
    qreal size = 10; // points
    bool bold = false;

    friend bool operator==(const ReportFont&, const ReportFont&) = default;
};

struct MemoBox {
    QString name;
    QRectF box;     // mm
    QString text;   // the default text, replaced by setMemoText
    QString prefix; // printed before and after the text, e.g. "经办人："
    QString suffix;
    ReportFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool frame = false;
    bool wrap = false; // grows downwards to hold its whole text
};

struct GridColumn {
    QString title;
    QString field; // column name of the detail query
    Mm width = 20;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    enum class Format { Text, Amount, Date, Whole } format = Format::Text;
};

// An optional line after the last row: `label` in column `labelColumn`, and
// the sum of each column whose field is in `sumFields`.
struct GridTotal {
    QString label;
    int labelColumn = 0;
    QStringList sumFields;
};

struct DetailGrid {
    Mm x = 0, y = 0;
    Mm rowHeight = 6;    // the least height of a row; long texts make it taller
    Mm headerHeight = 8; // likewise for the header
    bool repeatHeader = true;
    bool frame = true;
    ReportFont font;
    ReportFont headerFont;
    std::vector<GridColumn> columns;
    std::optional<GridTotal> total;

    Mm width() const;
    // The total line: the rows' font, bold.
    ReportFont totalFont() const { return ReportFont{font.family, font.size, true}; }
};

// A line printed on every page; "{page}" and "{pages}" are replaced.
struct PageBand {
    QString text;
    Mm height = 0; // 0: no band
    ReportFont font;
    Qt::Alignment align = Qt::AlignHCenter | Qt::AlignVCenter;
};

struct ReportTemplate {
    QString name;
    QSizeF paper{210, 297}; // mm, in the orientation printed
    bool landscape = false;
    Mm marginLeft = 15, marginTop = 15, marginRight = 15, marginBottom = 15;
    std::vector<MemoBox> memos;
    std::optional<DetailGrid> grid;
    PageBand pageHeader;
    PageBand pageFooter;

    QSizeF pageSize() const;      // paper turned by the orientation
    QRectF printableArea() const; // inside the margins, in page coordinates
    MemoBox* memo(const QString& memoName);
    const MemoBox* memo(const QString& memoName) const;
};

namespace ReportTemplates {

// Parses a template; on failure returns nothing and says what is wrong.
std::optional<ReportTemplate> parse(const QByteArray& json, QString* error);

// The built-in copy of the template of this file name: the resource
// ":/reports/<fileName>" (the build gives each template under
// resources/reports/ the name it has in the data directory). Its bytes are
// empty for any other name.
QByteArray builtIn(const QString& fileName);
// The file names of every built-in copy, sorted.
QStringList builtInNames();

// Loads the template at `path`: a missing file gives the built-in copy of
// that file name. An unreadable or invalid file (a number out of its range,
// a file over 1 MB) sets `error` to a message naming the file and what is
// wrong, and gives the built-in copy of that file name when there is one,
// nothing otherwise; a missing file without a built-in copy gives nothing and
// a message. So a template can come back together with a message to show.
std::optional<ReportTemplate> load(const QString& path, QString* error);

} // namespace ReportTemplates

} // namespace velmora
