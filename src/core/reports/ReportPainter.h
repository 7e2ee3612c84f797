#pragma once

#include "core/reports/ReportLayout.h"

#include <QPageLayout>
#include <QString>
#include <functional>

class QPainter;

namespace velmora {

namespace ReportPainter {

// The page of a template for printers and PDF: its paper (a standard size
// when it is one), orientation, and no margins of the device's own (the
// template's margins are in the layout).
QPageLayout pageLayout(const ReportTemplate& t);

// Paints one laid-out page. The painter's origin is the top left corner of
// the paper and its units are device pixels at `dpiX` × `dpiY`.
void paint(QPainter& painter, const LaidPage& page, qreal dpiX, qreal dpiY);

// Writes every page into a PDF file at `path`. The file is replaced only by a
// complete new one: on failure or when `progress(pagesDone, pages)` returns
// false (cancel) nothing is left under that name. Returns "" on success,
// otherwise the message; `cancelled` tells a cancel apart.
QString writePdf(const PageSource& layout, const QString& path,
                 const std::function<bool(int, int)>& progress = {}, bool* cancelled = nullptr);

} // namespace ReportPainter

} // namespace velmora
