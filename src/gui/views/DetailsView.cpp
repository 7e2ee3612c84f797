/*
 * Describes the allocation list as static data that the shared column code reads for widths,
 * header and hide items. The date column takes its share from slot 8, which belongs to a hidden
 * column with no share of its own, while its hide flag stays under its own key. The compile-time
 * check ties the table's order to the grid's column numbers, so a moved or missing row stops the
 * build.
 */
#include "gui/views/DetailsView.h"

#include "core/details/DetailsQuery.h"

#include <array>

namespace velmora::DetailsView {

namespace {

using W = ColumnView::Width;
using namespace DetailsGrid;

// clang-format off
constexpr std::array<ColumnView, DetailsGrid::kColumns> kColumns{{
    {Blank,          nullptr,         nullptr, W::Hidden, 0,  0.0f,  -1, 0, nullptr,        false},
    {Id,             u"序号",         nullptr, W::Fixed,  40, 0.0f,  -1, 0, nullptr,        false},
    {DocumentNumber, u"指示批文",     nullptr, W::Share,  0,  0.15f, -1, 0, nullptr,        false},
    {Unit,           u"指标单位名称", nullptr, W::Share,  0,  0.15f, -1, 0, nullptr,        false},
    {Subject,        u"功能分类科目", nullptr, W::Share,  0,  0.10f, -1, 0, nullptr,        false},
    {Content,        u"内容",         nullptr, W::Share,  0,  0.25f, -1, 0, nullptr,        false},
    {Amount,         u"指标额",       nullptr, W::Share,  0,  0.10f, -1, 3, u"隐藏销售单价", false},
    {Remark,         u"备注",         nullptr, W::Share,  0,  0.15f, -1, 0, nullptr,        false},
    {IndicatorId,    nullptr,         nullptr, W::Hidden, 0,  0.0f,  -1, 0, u"隐藏利润",     false},
    {ParentId,       nullptr,         nullptr, W::Hidden, 0,  0.0f,  -1, 0, u"隐藏欠款",     false},
    {Date,           u"日期",         nullptr, W::Share,  0,  0.10f,  8, 0, u"隐藏销售日期", false},
    {SubjectCode,    nullptr,         nullptr, W::Hidden, 0,  0.0f,  -1, 0, u"隐藏客户编号", true},
    {Operator,       nullptr,         nullptr, W::Kept,   0,  0.0f,  -1, 0, u"隐藏客户名称", false},
}};
// The state keeps hidden flags for columns the list no longer has; their
// items stay, and set only the flag.
constexpr std::array<ListView::LooseItem, 3> kLooseItems{{
    {u"隐藏联系方式", 13, false},
    {u"隐藏地址",     14, false},
    {u"隐藏备注",     15, false},
}};
// clang-format on

static_assert(ColumnViews::coversInOrder(kColumns, kDetails));

// The shares add up to 1, so no Rest column is needed. A grid 1060 wide has 1000 usable, of which
// the content column gets 250; the margin of 60 also has to hold the fixed 40.
const ListView kView{kColumns, kHeaderRows, 60, 0, kLooseItems};

} // namespace

const ListView& view() {
    return kView;
}

QString hintText(const QString& id, const QString& indicatorId, const QString& operatorName) {
    // An empty value still leaves its label on its line.
    return QStringLiteral("序号：") + id + QLatin1Char('\n') + QStringLiteral("项目ID：") +
           indicatorId + QLatin1Char('\n') + QStringLiteral("操作者：") + operatorName;
}

} // namespace velmora::DetailsView
