// Runs the readers of outside files over mutated copies: the workbook readers
// (bytes flipped, cut, repeated and overwritten in the files themselves, and,
// for .xlsx, in the XML parts before they are packed, with now and then a
// shared strings part of millions of entries), the report template reader
// (bytes and numbers of the built-in templates, a readable template then laid
// out) and config.ini (read, written and read back). Every outcome must be
// rows, a template or a message; a crash, a sanitizer report or a broken
// promise (a value written and not read back, a refused file changed) is a
// fault. Meant for a sanitizer build:
//
//   fuzz_workbooks [--iterations N] [--seed S] [--only workbooks|templates|settings]
//                  [--keep DIR] [workbook...]
//   fuzz_workbooks --replay workbook...
//
// N mutated inputs for each reader (workbooks only when files are given). The
// seed is printed first; the same seed gives the same inputs, and without
// --seed every run takes a new one. Before any mutation every seed input must
// be there and, unmutated, read or be refused as it should. Without
// workbooks it mutates the import fixtures, generated .xlsx files and
// generated .xls files of every layout the .xls reader knows.
// --keep copies every input that failed or leaked there (the run stops at the
// first leak: LeakSanitizer goes on reporting it); --replay reads the given
// files as they are.
#include "core/import/ExcelImport.h"
#include "core/import/ImportPreview.h"
#include "core/import/Workbook.h"
#include "core/reports/Report.h"
#include "core/reports/ReportLayout.h"
#include "core/reports/ReportWorkbook.h"
#include "core/settings/IniFile.h"
#include "support/Mutation.h"
#include "support/ReportSupport.h"
#include "support/TestSupport.h"
#include "support/WorkbookFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <random>

using namespace velmora;
using test::mutate;

// LeakSanitizer's check, present in a sanitizer build: a leak is pinned to the
// input that caused it.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

struct Base {
    QString suffix;
    QByteArray bytes;                                  // the file
    std::vector<std::pair<QString, QByteArray>> parts; // .xlsx parts, when known
    QString name;                                      // where it came from
    enum { Reads, Refused, Either } unmutated = Either;
};

// Every sheet of the workbook read; the reader's message when it refused.
std::optional<QString> readError(const QString& file) {
    try {
        auto book = openWorkbook(file);
        if (book->sheetNames().isEmpty())
            return QStringLiteral("no sheets");
        for (const QString& name : book->sheetNames()) {
            if (!book->readSheet(name))
                return QStringLiteral("sheet %1 not found").arg(name);
        }
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// A seed input that is missing, empty or does not read as it should would
// leave the run mutating nothing of worth: told, and the run fails.
bool basesSound(const std::vector<Base>& bases, const QString& dir) {
    bool sound = true;
    for (const Base& base : bases) {
        if (base.bytes.isEmpty()) {
            std::fprintf(stderr, "seed input %s: missing or empty\n", qPrintable(base.name));
            sound = false;
            continue;
        }
        if (base.unmutated == Base::Either)
            continue;
        const QString path = QDir(dir).filePath("seed." + base.suffix);
        test::writeFile(path, base.bytes);
        const std::optional<QString> error = readError(path);
        if (base.unmutated == Base::Reads && error) {
            std::fprintf(stderr, "seed input %s does not read: %s\n", qPrintable(base.name),
                         qPrintable(*error));
            sound = false;
        } else if (base.unmutated == Base::Refused && !error) {
            std::fprintf(stderr, "seed input %s reads, but should be refused\n",
                         qPrintable(base.name));
            sound = false;
        }
        QFile::remove(path);
    }
    return sound;
}

// Reads every sheet as the import does, with what it says of a sheet
// without rows; false when anything but a WorkbookError came out.
bool exercise(const QString& file, int* refused) {
    try {
        auto book = openWorkbook(file);
        for (const QString& name : book->sheetNames()) {
            try {
                const ExcelImport::SheetLoad load = ExcelImport::loadSheet(*book, name);
                (void)ImportPreview::problems(load.rows);
                (void)ExcelImport::noRowsMessage(load);
            } catch (const WorkbookError&) {
                ++*refused;
            }
        }
        const ExcelImport::SheetLoad missing =
            ExcelImport::loadSheet(*book, QStringLiteral("no such sheet"));
        (void)ExcelImport::missingSheetPrompt(file, missing.sheet, missing.sheets);
    } catch (const WorkbookError&) {
        ++*refused;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: unexpected exception: %s\n", qPrintable(file), e.what());
        return false;
    }
    return true;
}

// A fault of one input: told, counted, the input kept when asked for.
struct Faults {
    QString keep;
    int count = 0;
    bool stop = false;

    // Records the outcome of input `i` at `path`; false when the run must
    // stop (a leak stays reported: the rest would all count it).
    void check(bool sound, int i, const QString& path, const char* what) {
        const bool leaked = __lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check();
        if (sound && !leaked)
            return;
        std::fprintf(stderr, "case %d (%s) %s\n", i, what, sound ? "leaked" : "failed");
        ++count;
        if (!keep.isEmpty())
            QFile::copy(path, QDir(keep).filePath(
                                  QString("fault%1-%2").arg(i).arg(QFileInfo(path).fileName())));
        stop = leaked;
    }
};

// The sst part of a package: a few strings.
QByteArray plainSharedStrings() {
    return "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<si><t>单位名称</t></si><si><r><t>县</t></r><r><t>教育局</t></r></si>"
           "<si><t xml:space=\"preserve\"> 本级 </t><rPh><t>ほん</t></rPh></si><si/></sst>";
}

// A mutation's sst part: a few strings, or now and then millions, around the
// reader's limit (a count just over it is refused).
QByteArray sharedStrings(std::mt19937& rng) {
    if (rng() % 60 != 0)
        return plainSharedStrings();
    const QByteArray entry = rng() % 2 ? "<si/>" : "<si><t>单位</t></si>";
    return "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           entry.repeated(WorkbookLimits::kMaxSharedStrings - 2 + int(rng() % 4)) + "</sst>";
}

void fuzzWorkbooks(const std::vector<Base>& bases, int iterations, std::mt19937& rng,
                   const QString& dir, Faults& faults) {
    int refused = 0;
    const int before = faults.count;
    for (int i = 0; i < iterations && !faults.stop; ++i) {
        const Base& base = bases[rng() % bases.size()];
        const QString path = QDir(dir).filePath(QString("case%1.%2").arg(i % 8).arg(base.suffix));
        if (!base.parts.empty() && rng() % 2 == 0) {
            auto parts = base.parts; // one part mutated, then packed properly
            auto& part = parts[rng() % parts.size()];
            if (part.first == QLatin1String("xl/sharedStrings.xml"))
                part.second = sharedStrings(rng);
            part.second =
                rng() % 3 ? mutate(part.second, rng) : test::mutateNumber(part.second, rng);
            test::writeZip(path, parts);
        } else {
            test::writeFile(path, mutate(base.bytes, rng));
        }
        faults.check(exercise(path, &refused), i, path, qPrintable(base.suffix));
    }
    std::printf("%d mutated workbooks: %d refusals, %d faults\n", iterations, refused,
                faults.count - before);
}

// Loads a mutated template under the name of a built-in one and lays the
// report out; false when a promise broke (no template and no message, a
// message not naming the file).
bool exerciseTemplate(const QString& path, std::mt19937& rng) {
    Report report;
    QString error;
    const bool loaded = report.loadTemplate(path, &error);
    if (!loaded || (!error.isEmpty() && !error.contains(QDir::toNativeSeparators(path))))
        return false;
    const ReportTemplate& t = report.reportTemplate();
    if (t.grid && t.grid->total &&
        (t.grid->total->labelColumn < 0 ||
         t.grid->total->labelColumn >= int(t.grid->columns.size())))
        return false;
    for (const MemoBox& m : t.memos)
        report.setMemoText(m.name, QString("文字").repeated(int(rng() % 40)));
    if (t.grid) {
        TextTable rows(int(t.grid->columns.size()));
        const int count = int(rng() % 60);
        for (int r = 0; r < count; ++r)
            for (size_t c = 0; c < t.grid->columns.size(); ++c)
                rows.append(rng() % 2 ? QString::number(qint64(rng()) * 997 - 1000000000, 10)
                                      : QString("县教育局").repeated(int(rng() % 6)));
        report.setDetailRows(std::move(rows));
        report.setDetailGridOption(rng() % 2 ? Report::kFillLastPage : 0);
    }
    ReportLayout layout(report);
    if (layout.pageCount() < 1)
        return false;
    (void)layout.page(0);
    (void)layout.page(layout.pageCount() - 1);
    if (rng() % 16 == 0) {
        const QString book = QFileInfo(path).dir().filePath("report.xlsx");
        (void)ReportWorkbook::write(report, book);
        QFile::remove(book);
    }
    return true;
}

void fuzzTemplates(int iterations, std::mt19937& rng, const QString& dir, Faults& faults) {
    std::vector<std::pair<QString, QByteArray>> bases;
    for (const QString& name : ReportTemplates::builtInNames())
        bases.emplace_back(name, ReportTemplates::builtIn(name));
    bases.emplace_back(ReportTemplates::builtInNames().front(), test::smallTemplateJson());
    for (const auto& [name, json] : bases) {
        QString error;
        if (!ReportTemplates::parse(json, &error)) {
            std::fprintf(stderr, "seed template %s does not read: %s\n", qPrintable(name),
                         qPrintable(error));
            ++faults.count;
            faults.stop = true;
            return;
        }
    }
    const int before = faults.count;
    int setAside = 0;
    for (int i = 0; i < iterations && !faults.stop; ++i) {
        const auto& [name, json] = bases[rng() % bases.size()];
        QByteArray bytes = json;
        // mostly one number changed, so that most templates still read and
        // are laid out; now and then bytes as well
        for (int k = 0, n = 1 + int(rng() % 3 == 0); k < n; ++k)
            bytes = rng() % 4 ? test::mutateNumber(bytes, rng) : mutate(bytes, rng);
        const QString path = QDir(dir).filePath(name);
        test::writeFile(path, bytes);
        if (!ReportTemplates::parse(bytes, nullptr))
            ++setAside;
        faults.check(exerciseTemplate(path, rng), i, path, "template");
    }
    std::printf("%d mutated templates: %d set aside for the built-in copy, %d faults\n", iterations,
                setAside, faults.count - before);
}

// Reads, writes and reads back a mutated config.ini; false when a value
// written is not read back, or a file refused was changed or is not told
// about.
bool exerciseSettings(const QString& path, std::mt19937& rng) {
    const QString problem = IniFile::problem(path);
    for (const char* key : {"文件名", "编号头", "号码"})
        (void)IniFile::read(path, key == QByteArray("文件名") ? "数据库" : "文号", key);
    const QByteArray before =
        QFileInfo(path).size() <= IniFile::kMaxBytes ? test::fileBytes(path) : QByteArray();
    const qint64 sizeBefore = QFileInfo(path).size();
    const QString value = QString("测试%1.db").arg(rng() % 1000);
    const bool written = IniFile::write(path, "数据库", "文件名", value);
    if (!problem.isEmpty())
        return !written && QFileInfo(path).size() == sizeBefore &&
               (sizeBefore > IniFile::kMaxBytes || test::fileBytes(path) == before) &&
               IniFile::read(path, "数据库", "文件名").isEmpty();
    // a write that would grow the file past the limit leaves it as it was; only
    // a file near the limit can grow that far (a text re-encoded from a
    // damaged one may grow by more than the new entry)
    if (!written)
        return sizeBefore > IniFile::kMaxBytes / 2 && test::fileBytes(path) == before;
    return IniFile::read(path, "数据库", "文件名") == value &&
           QFileInfo(path).size() <= IniFile::kMaxBytes;
}

void fuzzSettings(int iterations, std::mt19937& rng, const QString& dir, Faults& faults) {
    const QString text =
        QStringLiteral("; 注释\r\n[数据库]\r\n文件名=2010年指标.db\r\n\r\n"
                       "[文号]\r\n编号头=财建\r\n号码=007\r\n[用户]\r\n重置密码=586\r\n");
    const std::vector<QByteArray> bases{IniFile::encodeGbk(text), text.toUtf8(),
                                        "\xEF\xBB\xBF" + text.toUtf8()};
    const QString path = QDir(dir).filePath("config.ini");
    const int before = faults.count;
    int refused = 0;
    for (int i = 0; i < iterations && !faults.stop; ++i) {
        QByteArray bytes = mutate(bases[rng() % bases.size()], rng);
        test::writeFile(path, bytes);
        if (rng() % 20 == 0) // past the limit, sparse
            QFile::resize(path, IniFile::kMaxBytes + 1 + qint64(rng() % (64 << 20)));
        else if (rng() % 20 == 0) // a file that just fits
            QFile::resize(path, std::max<qint64>(bytes.size(), IniFile::kMaxBytes - 64));
        if (!IniFile::problem(path).isEmpty())
            ++refused;
        faults.check(exerciseSettings(path, rng), i, path, "config.ini");
    }
    std::printf("%d mutated settings files: %d refused, %d faults\n", iterations, refused,
                faults.count - before);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv); // templates are laid out with fonts
    int iterations = 3000;
    unsigned seed = std::random_device{}() ^
                    unsigned(std::chrono::system_clock::now().time_since_epoch().count());
    QString only;
    Faults faults;
    bool replay = false;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    for (int k = 0; k < args.size(); ++k) {
        if (args[k] == "--iterations" && k + 1 < args.size())
            iterations = args[++k].toInt();
        else if (args[k] == "--seed" && k + 1 < args.size())
            seed = args[++k].toUInt();
        else if (args[k] == "--only" && k + 1 < args.size())
            only = args[++k];
        else if (args[k] == "--keep" && k + 1 < args.size())
            faults.keep = args[++k];
        else if (args[k] == "--replay")
            replay = true;
        else
            files << args[k];
    }

    if (replay) { // the given files as they are, one line each
        int refused = 0, count = 0;
        for (const QString& f : files) {
            const int before = refused;
            const bool sound = exercise(f, &refused);
            count += sound ? 0 : 1;
            std::printf("%s: %s\n", qPrintable(f),
                        !sound             ? "fault"
                        : refused > before ? "refused"
                                           : "read");
        }
        return count == 0 ? 0 : 1;
    }
    std::printf("seed %u\n", seed);
    std::fflush(stdout);

    QTemporaryDir dir;
    std::mt19937 rng(seed);
    if (only.isEmpty() || only == "workbooks") {
        std::vector<Base> bases;
        const bool given = !files.isEmpty();
        if (!given) {
            const QString fixtures = QStringLiteral(VELMORA_FIXTURES_DIR "/import/");
            files << fixtures + "指标导入.xls" << fixtures + "指标导入.xlsx"
                  << fixtures + "broken.xls";
            std::vector<std::vector<QVariant>> rows{
                {"单位名称", "项目名称", "指标来源", "分类科目ID"}};
            for (int r = 0; r < 40; ++r)
                rows.push_back({QString("单位%1").arg(r), " 项目 ", "本级安排", 2050201.0 + r,
                                "科目", r * 12.345, QVariant(), "1,234.5"});
            Base generated{
                "xlsx",
                {},
                test::xlsxParts({{"Sheet1", rows}, {"二季度", rows}, {"图片", {}, true}}),
                "generated.xlsx",
                Base::Reads};
            const QString path = dir.filePath("generated.xlsx");
            test::writeZip(path, generated.parts);
            generated.bytes = test::fileBytes(path);
            bases.push_back(generated);
            // cells in shared strings
            Base strings{
                "xlsx", {}, test::xlsxParts({{"Sheet1", {}}}), "strings.xlsx", Base::Reads};
            strings.parts.back().second =
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"C2\" t=\"s\"><v>2</v></c>"
                "<c r=\"F2\"><v>12.5</v></c><c r=\"K2\" t=\"s\"><v>3</v></c></row></sheetData>"
                "</worksheet>";
            // the seed input itself must read whatever the seed
            test::addSharedStrings(strings.parts, plainSharedStrings());
            test::writeZip(dir.filePath("strings.xlsx"), strings.parts);
            strings.bytes = test::fileBytes(dir.filePath("strings.xlsx"));
            bases.push_back(strings);
            files << QStringLiteral(VELMORA_FIXTURES_DIR "/xls/excel97-formats.xls");
            // the .xls layouts of the other writing programs: Excel 95, shared
            // strings over CONTINUE records, RK/MULRK, formula results, the mini
            // stream, a password
            std::vector<std::vector<QVariant>> xlsRows{{"单位名称", "金额", "标志"}};
            for (int r = 0; r < 60; ++r)
                xlsRows.push_back({QString("单位%1 unit").arg(r), r * 12.25, r % 2 == 0, 1e9 + r});
            const test::SheetSpec sheet{"Sheet1", xlsRows};
            const test::SheetSpec small{"小表", {{"单位名称", 1.0}, {"县财政局", 2.5}}, true};
            for (int k = 0; k < 5; ++k) {
                test::XlsShape shape;
                shape.biff = k % 2 == 0 ? 8 : 5;
                shape.sharedStrings = shape.biff == 8 && k != 4;
                shape.rk = k >= 1;
                shape.formulas = k >= 2;
                shape.miniStream = true;
                shape.encrypted = k == 4;
                const QString layout = dir.filePath(QString("layout%1.xls").arg(k));
                test::writeXls(layout, {k == 3 ? small : sheet, small}, shape);
                files << layout;
            }
        }
        for (const QString& f : files) {
            Base base{QFileInfo(f).suffix(), test::fileBytes(f), {}, f, Base::Either};
            if (!given) // a damaged fixture and an encrypted layout are refused
                base.unmutated = f.endsWith("broken.xls") || f.endsWith("layout4.xls")
                                     ? Base::Refused
                                     : Base::Reads;
            bases.push_back(base);
        }
        if (!basesSound(bases, dir.path()))
            return 2;
        fuzzWorkbooks(bases, iterations, rng, dir.path(), faults);
        if (given)
            return faults.count == 0 ? 0 : 1;
    }
    if ((only.isEmpty() || only == "templates") && !faults.stop)
        fuzzTemplates(iterations, rng, dir.path(), faults);
    if ((only.isEmpty() || only == "settings") && !faults.stop)
        fuzzSettings(iterations, rng, dir.path(), faults);
    std::printf("seed %u: %d faults\n", seed, faults.count);
    return faults.count == 0 ? 0 : 1;
}
