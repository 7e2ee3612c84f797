// Runs the workbook readers over mutated copies of workbooks: bytes flipped,
// cut, repeated and overwritten in the files themselves, and, for .xlsx, in
// the XML parts before they are packed. Every outcome must be rows or a
// WorkbookError; a crash or a sanitizer report is a fault. Meant for a
// sanitizer build:
//
//   fuzz_workbooks [--iterations N] [--seed S] [--keep DIR] [workbook...]
//   fuzz_workbooks --replay workbook...
//
// Without workbooks it mutates the import fixtures, a generated .xlsx and
// generated .xls files of every layout the .xls reader knows.
// --keep copies every input that failed or leaked there (the run stops at the
// first leak: LeakSanitizer goes on reporting it); --replay reads the given
// files as they are.
#include "core/import/ImportPreview.h"
#include "core/import/Workbook.h"
#include "support/TestSupport.h"
#include "support/WorkbookFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <random>

using namespace velmora;

// LeakSanitizer's check, present in a sanitizer build: a leak is pinned to the
// input that caused it.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

struct Base {
    QString suffix;
    QByteArray bytes;                                  // the file
    std::vector<std::pair<QString, QByteArray>> parts; // .xlsx parts, when known
};

QByteArray mutate(QByteArray data, std::mt19937& rng) {
    auto pick = [&](qsizetype n) { return n <= 0 ? 0 : qsizetype(rng() % quint64(n)); };
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !data.isEmpty(); ++e) {
        switch (rng() % 5) {
        case 0: // flip bits
            for (int k = 0, n = 1 + int(rng() % 8); k < n; ++k)
                data[pick(data.size())] ^= char(1 << (rng() % 8));
            break;
        case 1: // cut the tail
            data.truncate(pick(data.size()));
            break;
        case 2: { // remove a range
            const qsizetype at = pick(data.size());
            data.remove(at, pick(std::min<qsizetype>(data.size() - at, 512)) + 1);
            break;
        }
        case 3: { // repeat a range somewhere
            const qsizetype at = pick(data.size());
            const QByteArray piece = data.mid(at, pick(512) + 1);
            data.insert(pick(data.size()), piece.repeated(1 + int(rng() % 4)));
            break;
        }
        default: // interesting values
            for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) {
                static const char values[] = {'\0', '\xFF', '\x7F', '\x80', '<', '"', '9'};
                data[pick(data.size())] = values[rng() % sizeof values];
            }
            break;
        }
    }
    return data;
}

// Reads every sheet as the import does; false when anything but a
// WorkbookError came out.
bool exercise(const QString& file, int* refused) {
    try {
        auto book = openWorkbook(file);
        for (const QString& name : book->sheetNames()) {
            try {
                if (const auto rows = book->readSheet(name))
                    (void)ImportPreview::problems(ImportPreview::fromSheet(*rows));
            } catch (const WorkbookError&) {
                ++*refused;
            }
        }
        (void)book->readSheet(QStringLiteral("no such sheet"));
    } catch (const WorkbookError&) {
        ++*refused;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: unexpected exception: %s\n", qPrintable(file), e.what());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int iterations = 3000;
    unsigned seed = 20261213;
    QString keep;
    bool replay = false;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    for (int k = 0; k < args.size(); ++k) {
        if (args[k] == "--iterations" && k + 1 < args.size())
            iterations = args[++k].toInt();
        else if (args[k] == "--seed" && k + 1 < args.size())
            seed = args[++k].toUInt();
        else if (args[k] == "--keep" && k + 1 < args.size())
            keep = args[++k];
        else if (args[k] == "--replay")
            replay = true;
        else
            files << args[k];
    }

    if (replay) { // the given files as they are, one line each
        int refused = 0, faults = 0;
        for (const QString& f : files) {
            const int before = refused;
            const bool sound = exercise(f, &refused);
            faults += sound ? 0 : 1;
            std::printf("%s: %s\n", qPrintable(f),
                        !sound             ? "fault"
                        : refused > before ? "refused"
                                           : "read");
        }
        return faults == 0 ? 0 : 1;
    }

    QTemporaryDir dir;
    std::vector<Base> bases;
    if (files.isEmpty()) {
        const QString fixtures = QStringLiteral(VELMORA_FIXTURES_DIR "/import/");
        files << fixtures + "指标导入.xls" << fixtures + "指标导入.xlsx" << fixtures + "broken.xls";
        std::vector<std::vector<QVariant>> rows{{"单位名称", "项目名称", "指标来源", "分类科目ID"}};
        for (int r = 0; r < 40; ++r)
            rows.push_back({QString("单位%1").arg(r), " 项目 ", "本级安排", 2050201.0 + r, "科目",
                            r * 12.345, QVariant(), "1,234.5"});
        Base generated{"xlsx", {}, test::xlsxParts({{"Sheet1", rows}, {"二季度", rows}})};
        const QString path = dir.filePath("generated.xlsx");
        test::writeZip(path, generated.parts);
        generated.bytes = test::fileBytes(path);
        bases.push_back(generated);
    }
    if (files.isEmpty()) {
        files << QStringLiteral(VELMORA_TEST_FIXTURES_DIR "/xls/excel97-formats.xls");
        // the .xls layouts of the other writing programs: Excel 95, shared
        // strings over CONTINUE records, RK/MULRK, formula results, the mini
        // stream, a password
        std::vector<std::vector<QVariant>> rows{{"单位名称", "金额", "标志"}};
        for (int r = 0; r < 60; ++r)
            rows.push_back({QString("单位%1 unit").arg(r), r * 12.25, r % 2 == 0, 1e9 + r});
        const test::SheetSpec sheet{"Sheet1", rows};
        const test::SheetSpec small{"小表", {{"单位名称", 1.0}, {"县财政局", 2.5}}};
        for (int k = 0; k < 5; ++k) {
            test::XlsShape shape;
            shape.biff = k % 2 == 0 ? 8 : 5;
            shape.sharedStrings = shape.biff == 8 && k != 4;
            shape.rk = k >= 1;
            shape.formulas = k >= 2;
            shape.miniStream = true;
            shape.encrypted = k == 4;
            const QString path = dir.filePath(QString("layout%1.xls").arg(k));
            test::writeXls(path, {k == 3 ? small : sheet, small}, shape);
            files << path;
        }
    }
    for (const QString& f : files)
        bases.push_back({QFileInfo(f).suffix(), test::fileBytes(f), {}});

    std::mt19937 rng(seed);
    int refused = 0, faults = 0;
    for (int i = 0; i < iterations; ++i) {
        const Base& base = bases[rng() % bases.size()];
        const QString path = dir.filePath(QString("case%1.%2").arg(i % 8).arg(base.suffix));
        if (!base.parts.empty() && rng() % 2 == 0) {
            auto parts = base.parts; // one part mutated, then packed properly
            auto& part = parts[rng() % parts.size()];
            part.second = mutate(part.second, rng);
            test::writeZip(path, parts);
        } else {
            test::writeFile(path, mutate(base.bytes, rng));
        }
        const bool sound = exercise(path, &refused);
        const bool leaked = __lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check();
        if (!sound || leaked) {
            std::fprintf(stderr, "case %d (%s) %s\n", i, qPrintable(base.suffix),
                         sound ? "leaked" : "failed");
            ++faults;
            if (!keep.isEmpty())
                QFile::copy(path,
                            QDir(keep).filePath(QString("fault%1.%2").arg(i).arg(base.suffix)));
            if (leaked)
                break; // a leak stays reported: the rest would all count it
        }
    }
    std::printf("%d mutated workbooks (seed %u): %d refusals, %d faults\n", iterations, seed,
                refused, faults);
    return faults == 0 ? 0 : 1;
}
