#include "core/reports/LedgerReport.h"

namespace velmora::LedgerReport {

void scratchRow(const std::function<QString(int column)>& gridCell, ScratchTable::Row& row) {
    for (int k = 0; k < 17; ++k)
        row[size_t(k)] = gridCell(k + 2);
    // column 5 shows the code directly followed by the name
    const QString code = gridCell(18);
    QString& subject = row[3];
    if (!code.isEmpty() && subject.startsWith(code))
        subject.remove(0, code.size());
}

} // namespace velmora::LedgerReport
