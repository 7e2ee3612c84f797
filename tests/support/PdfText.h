#pragma once

#include <QString>
#include <QStringList>

namespace velmora::test {

// The text of every page of a PDF file (poppler), in NFKC; no pages when it
// cannot be read. Spaces between texts are not kept reliably.
QStringList pdfPages(const QString& path);

} // namespace velmora::test
