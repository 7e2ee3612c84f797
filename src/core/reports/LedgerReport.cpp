#include "core/reports/LedgerReport.h"

#include "core/ledger/LedgerFill.h"

namespace velmora::LedgerReport {

void scratchRow(const std::function<QString(int column)>& gridCell, ScratchTable::Row& row) {
    using namespace LedgerGrid;
    static_assert(SubjectCode - Unit + 1 == ScratchTable::kTexts);
    for (int k = 0; k < ScratchTable::kTexts; ++k)
        row[size_t(k)] = gridCell(k + Unit);
    // the subject column shows the code directly followed by the name
    const QString code = gridCell(SubjectCode);
    QString& subject = row[size_t(Subject - Unit)];
    if (!code.isEmpty() && subject.startsWith(code))
        subject.remove(0, code.size());
}

} // namespace velmora::LedgerReport
