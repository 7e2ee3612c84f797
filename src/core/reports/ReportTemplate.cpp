/*
 * Turns the JSON of a report template into a ReportTemplate, read from a file on disk or from a
 * built-in copy in the Qt resources. load() picks the source and hands its bytes to parse(), which
 * checks that they hold one JSON object and passes that to parseObject(). From there small typed
 * readers fetch one key each, supply the fallback for an absent key and throw Invalid for a wrong
 * type or value. Only parse() catches Invalid, so the readers must run beneath it. Order matters
 * in parseObject() and grid(), because fonts, heights and the column count read earlier serve as
 * fallbacks or limits for what follows.
 */
#include "core/reports/ReportTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <numeric>

namespace velmora {

namespace {

// Thrown inside the parser with the text of what is wrong.
struct Invalid {
    // Shown to the user: parse() copies it into the caller's error unchanged. It carries no full
    // stop, because load() sets it inside a sentence of its own and adds the stop there.
    QString what;
};

struct Paper {
    const char* name;
    qreal width, height;
};

// Sizes are in millimetres, upright. The names here are matched without regard to case, and the
// message for an unknown paper lists them again, so a new entry belongs in both places.
const Paper kPapers[] = {{"A3", 297, 420},
                         {"A4", 210, 297},
                         {"A5", 148, 210},
                         {"B5", 176, 250},
                         {"Letter", 215.9, 279.4}};

// The built-in templates lie in the resources under the file names the
// program looks for in the data directory.
const QString kBuiltInFolder = QStringLiteral(":/reports");

// What a template may hold. Every number is checked against its range before
// it is used or converted, so no value of the file reaches the layout out of
// proportion: lengths within a sheet far larger than any paper, fonts from
// hairline to poster, and no more boxes and columns than a page could show.
constexpr Mm kMaxLength = 2000;     // mm
constexpr Mm kMinLineHeight = 1;    // mm, the least row and header height
constexpr qreal kMinFontSize = 1;   // points
constexpr qreal kMaxFontSize = 200; // points
constexpr int kMaxColumns = 200;    // detail grid columns
constexpr int kMaxMemos = 1000;     // memo boxes
// 1,048,576 bytes, which the messages show as 1024 KB. It limits files on disk only; built-in
// copies are read whole.
constexpr qint64 kMaxFileBytes = 1 << 20;

// The range a number of the template must lie in; `above` makes the lower
// bound exclusive (a width must be more than 0).
struct Range {
    qreal low, high;
    bool above = false;
};

// Lower bound included: a position, a margin or a band's height may be exactly 0.
constexpr Range kPosition{0, kMaxLength};
// Lower bound excluded: a box, column or sheet of width 0 is refused.
constexpr Range kLength{0, kMaxLength, true};
constexpr Range kLineHeight{kMinLineHeight, kMaxLength};
constexpr Range kFontSize{kMinFontSize, kMaxFontSize};

// Formats a bound for an error message with up to ten significant digits and no trailing zeros, so
// 2000 reads "2000" and not "2000.000000".
QString rangeText(qreal v) {
    return QString::number(v, 'g', 10);
}

// The number at `key`, or `fallback` when the key is absent; Invalid when it
// is no number or lies outside `range`. `required`: absent is an error.
qreal number(const QJsonObject& o, const char* key, qreal fallback, const QString& where,
             const Range& range, bool required = false) {
    // JSON null is treated like an absent key: it gives the fallback, or the "missing" error when
    // the key is required.
    const QJsonValue v = o.value(QLatin1String(key));
    if ((v.isUndefined() || v.isNull()) && required)
        throw Invalid{QStringLiteral("%1缺少“%2”").arg(where, QLatin1String(key))};
    // The fallback is returned without a range check, so callers must pass one that is already
    // valid.
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isDouble())
        throw Invalid{QStringLiteral("%1的“%2”应为数字").arg(where, QLatin1String(key))};
    const qreal d = v.toDouble();
    // For a width of 0 with kLength, 0 > 0 fails and the value is refused; for an x of 0 with
    // kPosition, 0 >= 0 holds and it passes. The upper bound itself is allowed, so 2000 passes and
    // 2000.1 does not.
    const bool inside =
        std::isfinite(d) && (range.above ? d > range.low : d >= range.low) && d <= range.high;
    if (!inside)
        throw Invalid{QStringLiteral("%1的“%2”超出范围（应%3%4且不大于%5）")
                          .arg(where, QLatin1String(key),
                               range.above ? QStringLiteral("大于") : QStringLiteral("不小于"),
                               rangeText(range.low), rangeText(range.high))};
    return d;
}

// A whole number at `key` from `low` to `high`, checked before it becomes an
// int.
int wholeIn(const QJsonObject& o, const char* key, int fallback, const QString& where, int low,
            int high) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isDouble())
        throw Invalid{QStringLiteral("%1的“%2”应为数字").arg(where, QLatin1String(key))};
    const qreal d = v.toDouble();
    // The range has to be tested on the double, because converting one that does not fit into an
    // int is undefined behaviour.
    if (!std::isfinite(d) || d < low || d > high)
        throw Invalid{QStringLiteral("%1的“%2”超出范围（应为 %3 到 %4）")
                          .arg(where, QLatin1String(key))
                          .arg(low)
                          .arg(high)};
    // JSON has a single number type, so 3 and 3.0 both pass as 3, while 2.5 differs from its floor
    // 2 and is refused.
    if (d != std::floor(d))
        throw Invalid{QStringLiteral("%1的“%2”应为整数").arg(where, QLatin1String(key))};
    return int(d);
}

// The fallback stands in only for an absent or null key. An empty string in the file is returned
// as it is, so a template can blank out a text that has a default.
QString text(const QJsonObject& o, const char* key, const QString& where,
             const QString& fallback = QString()) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isString())
        throw Invalid{QStringLiteral("%1的“%2”应为文字").arg(where, QLatin1String(key))};
    return v.toString();
}

bool flag(const QJsonObject& o, const char* key, bool fallback, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isBool())
        throw Invalid{QStringLiteral("%1的“%2”应为 true 或 false").arg(where, QLatin1String(key))};
    return v.toBool();
}

// An absent key gives an empty object, from which the other readers then take their fallbacks.
// Callers therefore need no test of their own, but they cannot tell an absent object from {}.
QJsonObject object(const QJsonObject& o, const char* key, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isObject())
        throw Invalid{QStringLiteral("%1的“%2”应为对象 {...}").arg(where, QLatin1String(key))};
    return v.toObject();
}

// Inherits each property on its own: with "font": {"size": 12} only the size changes, while family
// and weight stay those of `fallback`.
ReportFont font(const QJsonObject& o, const ReportFont& fallback, const QString& where) {
    const QJsonObject f = object(o, "font", where);
    ReportFont out = fallback;
    out.family = text(f, "family", where + QStringLiteral("的字体"), fallback.family);
    out.size = number(f, "size", fallback.size, where + QStringLiteral("的字体"), kFontSize);
    out.bold = flag(f, "bold", fallback.bold, where + QStringLiteral("的字体"));
    return out;
}

// Unlike paper names, these words are case sensitive: "Left" is refused.
Qt::Alignment horizontal(const QString& name, const QString& where) {
    if (name == QLatin1String("left"))
        return Qt::AlignLeft;
    if (name == QLatin1String("center") || name == QLatin1String("centre"))
        return Qt::AlignHCenter;
    if (name == QLatin1String("right"))
        return Qt::AlignRight;
    if (name == QLatin1String("justify"))
        return Qt::AlignJustify;
    throw Invalid{
        QStringLiteral("%1的对齐方式“%2”无效（可用 left、center、right）").arg(where, name)};
}

Qt::Alignment vertical(const QString& name, const QString& where) {
    if (name == QLatin1String("top"))
        return Qt::AlignTop;
    if (name == QLatin1String("middle") || name == QLatin1String("center"))
        return Qt::AlignVCenter;
    if (name == QLatin1String("bottom"))
        return Qt::AlignBottom;
    throw Invalid{
        QStringLiteral("%1的垂直对齐“%2”无效（可用 top、middle、bottom）").arg(where, name)};
}

// Splits the fallback into its two axes so that a template can override one alone. An amount
// column defaults to right and vertically centred; with "valign": "top" it becomes right and top.
// An empty name counts as absent here.
Qt::Alignment alignment(const QJsonObject& o, Qt::Alignment fallback, const QString& where) {
    Qt::Alignment h = fallback & Qt::AlignHorizontal_Mask;
    Qt::Alignment v = fallback & Qt::AlignVertical_Mask;
    const QString hName = text(o, "align", where);
    if (!hName.isEmpty())
        h = horizontal(hName, where);
    const QString vName = text(o, "valign", where);
    if (!vName.isEmpty())
        v = vertical(vName, where);
    return h | v;
}

PageBand band(const QJsonObject& root, const char* key, const ReportFont& base,
              const QString& where) {
    PageBand b;
    const QJsonObject o = object(root, key, QStringLiteral("模板"));
    // Absent or {}: the band stays a default PageBand, and neither the 6 mm height nor the base
    // font is applied.
    if (o.isEmpty())
        return b;
    b.text = text(o, "text", where);
    b.height = number(o, "height", 6, where, kPosition);
    b.font = font(o, base, where);
    b.align = alignment(o, Qt::AlignHCenter | Qt::AlignVCenter, where);
    return b;
}

GridColumn::Format columnFormat(const QString& name, const QString& where) {
    if (name.isEmpty() || name == QLatin1String("text"))
        return GridColumn::Format::Text;
    if (name == QLatin1String("amount"))
        return GridColumn::Format::Amount;
    if (name == QLatin1String("date"))
        return GridColumn::Format::Date;
    if (name == QLatin1String("whole"))
        return GridColumn::Format::Whole;
    throw Invalid{
        QStringLiteral("%1的格式“%2”无效（可用 text、amount、date、whole）").arg(where, name)};
}

DetailGrid grid(const QJsonObject& o, const ReportFont& base) {
    const QString where = QStringLiteral("明细表格");
    DetailGrid g;
    g.x = number(o, "x", 0, where, kPosition);
    g.y = number(o, "y", 0, where, kPosition);
    g.rowHeight = number(o, "rowHeight", 6, where, kLineHeight);
    // The header is as high as a row unless the file says otherwise, which is why rowHeight is
    // read first. That value has already passed the same range.
    g.headerHeight = number(o, "headerHeight", g.rowHeight, where, kLineHeight);
    g.repeatHeader = flag(o, "repeatHeader", true, where);
    g.frame = flag(o, "frame", true, where);
    g.font = font(o, base, where);
    // The header's font starts as the grid's own font in bold, so it follows the grid's family and
    // size. A "font" inside "header" can change each property, including turning bold off.
    ReportFont header = g.font;
    header.bold = true;
    const QJsonObject headerObject = object(o, "header", where);
    g.headerFont = font(headerObject, header, where + QStringLiteral("的表头"));

    const QJsonValue columns = o.value(QLatin1String("columns"));
    if (!columns.isArray() || columns.toArray().isEmpty())
        throw Invalid{QStringLiteral("明细表格缺少列（columns）")};
    // Tested on the array's size before the loop, so an oversized grid is refused before its
    // columns are read.
    if (columns.toArray().size() > kMaxColumns)
        throw Invalid{QStringLiteral("明细表格的列（columns）超过%1列").arg(kMaxColumns)};
    // Counted from 1, for the messages only; labelColumn below counts from 0.
    int k = 0;
    for (const QJsonValue& cv : columns.toArray()) {
        ++k;
        const QString at = QStringLiteral("明细表格第%1列").arg(k);
        if (!cv.isObject())
            throw Invalid{at + QStringLiteral("应为对象 {...}")};
        const QJsonObject c = cv.toObject();
        GridColumn col;
        col.title = text(c, "title", at);
        col.field = text(c, "field", at);
        if (col.field.isEmpty())
            throw Invalid{at + QStringLiteral("缺少绑定字段（field）")};
        col.width = number(c, "width", 0, at, kLength, true);
        col.format = columnFormat(text(c, "format", at), at);
        // Amounts line up on the right by default and the other formats on the left. The format
        // must be known before the alignment is read.
        const Qt::Alignment defaultAlign = col.format == GridColumn::Format::Amount
                                               ? Qt::AlignRight | Qt::AlignVCenter
                                               : Qt::AlignLeft | Qt::AlignVCenter;
        col.align = alignment(c, defaultAlign, at);
        g.columns.push_back(col);
    }

    const QJsonObject total = object(o, "total", where);
    // An empty "total" object means no total line, the same as leaving it out. One key is enough
    // to get one, with the other values at their defaults.
    if (!total.isEmpty()) {
        GridTotal t;
        t.label = text(total, "label", where + QStringLiteral("的合计行"), QStringLiteral("合计"));
        // The upper limit comes from the columns just read: with 5 columns, 0 to 4 are allowed.
        // The columns were checked to be non-empty, so the limit is never below 0.
        t.labelColumn = wholeIn(total, "labelColumn", 0, where + QStringLiteral("的合计行"), 0,
                                int(g.columns.size()) - 1);
        for (const QJsonValue& f : total.value(QLatin1String("sum")).toArray())
            t.sumFields << f.toString();
        g.total = t;
    }
    return g;
}

ReportTemplate parseObject(const QJsonObject& root) {
    ReportTemplate t;
    t.name = text(root, "name", QStringLiteral("模板"));
    const QJsonObject page = object(root, "page", QStringLiteral("模板"));
    const QString where = QStringLiteral("页面设置");
    // Takes a name from kPapers or an object with both sides in mm. Only an absent key keeps the
    // default paper of ReportTemplate; unlike elsewhere, null is an error here.
    const QJsonValue paper = page.value(QLatin1String("paper"));
    if (paper.isString()) {
        const QString name = paper.toString();
        bool found = false;
        for (const Paper& p : kPapers) {
            if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
                t.paper = QSizeF(p.width, p.height);
                found = true;
            }
        }
        if (!found)
            throw Invalid{QStringLiteral("纸张“%1”未知（可用 A3、A4、A5、B5、Letter，或 "
                                         "{\"width\":…,\"height\":…}）")
                              .arg(name)};
    } else if (paper.isObject()) {
        const QJsonObject p = paper.toObject();
        t.paper = QSizeF(number(p, "width", 0, QStringLiteral("纸张"), kLength, true),
                         number(p, "height", 0, QStringLiteral("纸张"), kLength, true));
    } else if (!paper.isUndefined()) {
        throw Invalid{QStringLiteral("页面设置的“paper”应为纸张名称或尺寸")};
    }
    const QString orientation = text(page, "orientation", where, QStringLiteral("portrait"));
    if (orientation != QLatin1String("portrait") && orientation != QLatin1String("landscape"))
        throw Invalid{
            QStringLiteral("纸张方向“%1”无效（可用 portrait、landscape）").arg(orientation)};
    t.landscape = orientation == QLatin1String("landscape");
    const QJsonObject margins = object(page, "margins", where);
    t.marginLeft = number(margins, "left", 15, QStringLiteral("页边距"), kPosition);
    t.marginTop = number(margins, "top", 15, QStringLiteral("页边距"), kPosition);
    t.marginRight = number(margins, "right", 15, QStringLiteral("页边距"), kPosition);
    t.marginBottom = number(margins, "bottom", 15, QStringLiteral("页边距"), kPosition);
    // Needs paper, orientation and margins to be set already. Each margin may pass its own check
    // and the sum still be too much: A5 upright is 148 mm wide, so margins of 70 and 70 leave 8 mm
    // and are refused. Margins wider than the sheet give a negative width, which the same test
    // catches.
    const QRectF area = t.printableArea();
    if (area.width() <= 10 || area.height() <= 10)
        throw Invalid{QStringLiteral("页边距太大，纸上没有可打印的地方")};

    // The template's own "font", read first because bands, memo boxes and the grid all fall back
    // to it.
    const ReportFont base = font(root, ReportFont(), QStringLiteral("模板"));
    t.pageHeader = band(root, "pageHeader", base, QStringLiteral("页眉"));
    t.pageFooter = band(root, "pageFooter", base, QStringLiteral("页脚"));

    const QJsonValue memos = root.value(QLatin1String("memos"));
    if (!memos.isUndefined() && !memos.isArray())
        throw Invalid{QStringLiteral("“memos”应为数组 [...]")};
    if (memos.toArray().size() > kMaxMemos)
        throw Invalid{QStringLiteral("文字框（memos）超过%1个").arg(kMaxMemos)};
    for (const QJsonValue& mv : memos.toArray()) {
        if (!mv.isObject())
            throw Invalid{QStringLiteral("“memos”的每一项应为对象 {...}")};
        const QJsonObject m = mv.toObject();
        MemoBox box;
        box.name = text(m, "name", QStringLiteral("文字框"));
        // Names the box in later messages when it has a name, so that the user can find it among
        // many.
        const QString at = box.name.isEmpty() ? QStringLiteral("文字框")
                                              : QStringLiteral("文字框“%1”").arg(box.name);
        box.box = QRectF(number(m, "x", 0, at, kPosition), number(m, "y", 0, at, kPosition),
                         number(m, "width", 0, at, kLength, true),
                         number(m, "height", 0, at, kLength, true));
        box.text = text(m, "text", at);
        box.prefix = text(m, "prefix", at);
        box.suffix = text(m, "suffix", at);
        box.font = font(m, base, at);
        box.align = alignment(m, Qt::AlignLeft | Qt::AlignVCenter, at);
        box.frame = flag(m, "frame", false, at);
        box.wrap = flag(m, "wrap", false, at);
        // Names must be unique because memo() returns the first match. Boxes without a name may
        // repeat. Comparing with all earlier boxes stays affordable through kMaxMemos: at most
        // 1000 * 999 / 2 = 499,500 comparisons.
        if (!box.name.isEmpty()) {
            for (const MemoBox& other : t.memos)
                if (other.name == box.name)
                    throw Invalid{QStringLiteral("文字框名称“%1”重复").arg(box.name)};
        }
        t.memos.push_back(box);
    }

    const QJsonObject g = object(root, "grid", QStringLiteral("模板"));
    // Without a grid, or with an empty one, t.grid stays unset and the checks in grid(), such as
    // the one for missing columns, do not run.
    if (!g.isEmpty())
        t.grid = grid(g, base);
    return t;
}

} // namespace

qreal DetailGrid::width() const {
    // The start value must be 0.0 and not 0: std::accumulate sums in its type, and an int would
    // drop the fraction at each step, making two columns of 20.5 mm 40 instead of 41.
    return std::accumulate(columns.begin(), columns.end(), 0.0,
                           [](qreal sum, const GridColumn& c) { return sum + c.width; });
}

// Only `landscape` decides the orientation, not the order in which the paper's sides were given:
// 297 × 210 without landscape is still 210 × 297. ReportPainter::pageLayout() sorts the sides the
// same way, and the two must agree or the layout would not match the sheet.
QSizeF ReportTemplate::pageSize() const {
    const qreal shortSide = std::min(paper.width(), paper.height());
    const qreal longSide = std::max(paper.width(), paper.height());
    return landscape ? QSizeF(longSide, shortSide) : QSizeF(shortSide, longSide);
}

// In millimetres from the top left corner of the page. The page header and footer bands are not
// taken off here.
QRectF ReportTemplate::printableArea() const {
    const QSizeF page = pageSize();
    return QRectF(marginLeft, marginTop, page.width() - marginLeft - marginRight,
                  page.height() - marginTop - marginBottom);
}

// Returns null for an unknown name and also for an empty one, even when unnamed boxes exist. The
// pointer refers into `memos`, so it must not be kept while boxes are added or removed.
MemoBox* ReportTemplate::memo(const QString& memoName) {
    for (MemoBox& m : memos)
        if (!memoName.isEmpty() && m.name == memoName)
            return &m;
    return nullptr;
}

const MemoBox* ReportTemplate::memo(const QString& memoName) const {
    // The cast only shares the search: the other overload changes nothing, and its result becomes
    // const again on return.
    return const_cast<ReportTemplate*>(this)->memo(memoName);
}

namespace ReportTemplates {

// `error` may be null and is written only on failure, so a caller's older text survives a success.
std::optional<ReportTemplate> parse(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("不是有效的模板文件（JSON 第%1个字符处：%2）")
                         .arg(parseError.offset)
                         .arg(parseError.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("不是有效的模板文件（应为一个 JSON 对象 {...}）");
        return std::nullopt;
    }
    try {
        return parseObject(doc.object());
    } catch (const Invalid& e) {
        if (error)
            *error = e.what;
        return std::nullopt;
    }
}

// Empty bytes stand for each kind of failure: a refused name, no such copy, or one that cannot be
// opened. load() relies on this to tell whether a report has a built-in copy.
QByteArray builtIn(const QString& fileName) {
    // a plain file name only: nothing outside the folder of built-in copies
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) ||
        fileName.contains(QLatin1Char('\\')) || fileName == QLatin1String("..") ||
        fileName == QLatin1String("."))
        return QByteArray();
    QFile f(kBuiltInFolder + QLatin1Char('/') + fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QStringList builtInNames() {
    return QDir(kBuiltInFolder).entryList(QDir::Files, QDir::Name);
}

// The result and the error are not exclusive. A missing file with a built-in copy is replaced
// silently, while an unusable file is replaced with `error` set as well. Callers that want to warn
// must look at `error` even when they get a template, and clear it beforehand, since a plain
// success does not touch it.
std::optional<ReportTemplate> load(const QString& path, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    // Only the last part of the path selects the built-in copy, so a file in any folder falls back
    // to the copy of the same name.
    const QByteArray builtInBytes = builtIn(QFileInfo(path).fileName());
    if (!QFileInfo::exists(path)) {
        if (builtInBytes.isEmpty()) {
            if (error)
                *error = QStringLiteral("报表模板“%1”不存在。").arg(shown);
            return std::nullopt;
        }
        return parse(builtInBytes, nullptr);
    }
    // Why the file cannot be used; empty when it can.
    QString problem;
    std::optional<ReportTemplate> t;
    QFile f(path);
    // Tested before open(), because opening something like a named pipe could block. Folders end
    // up here too.
    if (!QFileInfo(path).isFile()) {
        problem = QStringLiteral("无法读取报表模板“%1”：不是普通文件。").arg(shown);
    } else if (!f.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("无法读取报表模板“%1”：%2。").arg(shown, f.errorString());
    } else if (f.size() > kMaxFileBytes) {
        problem = QStringLiteral("报表模板“%1”无法使用：文件超过 %2 KB。")
                      .arg(shown)
                      .arg(kMaxFileBytes / 1024);
    } else {
        // read no more than a template may hold, whatever the size said
        const QByteArray bytes = f.read(kMaxFileBytes + 1);
        // The read above asks for one byte beyond the limit, so 1,048,577 bytes mean the file is
        // too long, while a file of exactly 1,048,576 still passes. This also holds when the file
        // grows after size() was asked.
        QString why;
        if (bytes.size() > kMaxFileBytes)
            why = QStringLiteral("文件超过 %1 KB").arg(kMaxFileBytes / 1024);
        else
            t = parse(bytes, &why);
        if (!t)
            problem = QStringLiteral("报表模板“%1”无法使用：%2。").arg(shown, why);
    }
    if (t)
        return t;
    // A file of a report the program knows is replaced by its built-in copy;
    // the message still says what was wrong with the file.
    if (!builtInBytes.isEmpty())
        t = parse(builtInBytes, nullptr);
    // `t` is tested after the fallback: when the built-in copy was used, a sentence saying so
    // follows the problem; otherwise the problem stands alone and the result is empty.
    if (error)
        *error = t ? problem + QStringLiteral("已改用程序自带的模板。") : problem;
    return t;
}

} // namespace ReportTemplates

} // namespace velmora
