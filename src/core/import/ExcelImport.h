#pragma once

#include "core/import/ImportPreview.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace velmora {

class Connection;

namespace ExcelImport {

// The operation-log text of an import: "Excel导入：" + file name + "|" +
// sheet + "|" + row count + "条".
QString logText(const QString& fileName, const QString& sheet, int rows);

// Appends every preview row to `data` as a new top-level indicator and writes
// one log record, all in one transaction: every row or none. Rows are checked
// first (ImportPreview::problems); when any fails nothing is written and the
// message lists them. Returns "" on success, otherwise the message to show.
// DbError when the database refuses (nothing written then either).
// `progress(n)` after the n-th row is written.
QString run(Connection& connection, const std::vector<PreviewRow>& rows, const QString& fileName,
            const QString& sheet, const QString& user, const QDateTime& now,
            const std::function<void(int)>& progress = {});

// The message for rows that cannot be imported: a head line, then at most
// `shown` of the problems and a count of the rest.
QString problemsMessage(const QStringList& problems, int shown = 15);

} // namespace ExcelImport

} // namespace velmora
