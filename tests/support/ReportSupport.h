#pragma once

#include "core/reports/Report.h"
#include "core/reports/ReportLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace velmora::test {

// A small report on a 100 × 100 mm page (margins 10, a 5 mm page footer, 8 pt): a
// title and "riqi" above a grid of two columns (名称 a 40 mm, 金额 b 40 mm,
// an amount) at y 15 with rows of at least 5 mm and a 6 mm header, a total
// of b, and "jbr" (prefix "经办人：") 7 mm below the grid.
QByteArray smallTemplateJson();
// Its rows: a name and an amount text each, the amount formatted as read.
Report smallReport(const std::vector<std::pair<QString, QString>>& rows);

// The texts of a laid-out page, in order.
QStringList pageTexts(const LaidPage& page);
// The first text of that content on the page; null when none.
const LaidText* findText(const LaidPage& page, const QString& text);

} // namespace velmora::test
