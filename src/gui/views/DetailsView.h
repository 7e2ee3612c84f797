#pragma once

#include "gui/views/ColumnView.h"

#include <QString>

namespace velmora::DetailsView {

// The allocation list's look, beside DetailsGrid::kDetails.
const ListView& view();

// The hint over the grid for a row: "序号：" id, "项目ID：" indicator id,
// "操作者：" operator, one per line.
QString hintText(const QString& id, const QString& indicatorId, const QString& operatorName);

} // namespace velmora::DetailsView
