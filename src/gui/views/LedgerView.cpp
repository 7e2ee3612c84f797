/*
 * Holds the ledger grid's look as static data and hands it out by reference, so callers may keep
 * that reference for the whole run. The column code reads it to size columns and to build the
 * header, where five amount columns stand under one common heading. Table order must match the
 * grid's column numbers, which is checked at compile time.
 */
#include "gui/views/LedgerView.h"

#include "core/ledger/LedgerFill.h"

#include <array>

namespace velmora::LedgerView {

namespace {

using W = ColumnView::Width;
using namespace LedgerGrid;

// One named array, because header runs are found by comparing pointers; separate literals with
// equal text need not share an address.
constexpr char16_t kBudget[] = u"预算指标";

// clang-format off
constexpr std::array<ColumnView, LedgerColumns::kColumns> kColumns{{
    {Marker,       u"",             nullptr, W::Fixed,  16, 0.0f,  -1, 0, nullptr,        false},
    {Id,           u"序号",         nullptr, W::Fixed,  35, 0.0f,  -1, 1, nullptr,        false},
    {Unit,         u"单位名称",     nullptr, W::Share,  0,  0.07f, -1, 1, nullptr,        false},
    {Project,      u"项目名称",     nullptr, W::Share,  0,  0.11f, -1, 1, nullptr,        false},
    {Source,       u"指标来源",     nullptr, W::Share,  0,  0.06f, -1, 1, nullptr,        false},
    {Subject,      u"功能分类科目", nullptr, W::Share,  0,  0.07f, -1, 1, u"隐藏进货数量", false},
    {LastYear,     u"上年结转",     kBudget, W::Share,  0,  0.08f, -1, 3, u"隐藏进货单价", false},
    {Initial,      u"年初预算安排", kBudget, W::Share,  0,  0.08f, -1, 3, u"隐藏进货金额", false},
    {Adjustment,   u"调整预算",     kBudget, W::Share,  0,  0.08f, -1, 3, u"隐藏销售数量", false},
    {Addition,     u"本年追加",     kBudget, W::Share,  0,  0.08f, -1, 3, u"隐藏销售单价", false},
    {Total,        u"合计",         kBudget, W::Share,  0,  0.08f, -1, 3, u"隐藏销售金额", false},
    {Allocated,    u"累计已下达指标", nullptr, W::Share, 0, 0.08f, -1, 3, nullptr,        false},
    {Balance,      u"指标结余",     nullptr, W::Share,  0,  0.08f, -1, 3, u"隐藏库存金额", false},
    {Economic,     u"经济分类",     nullptr, W::Share,  0,  0.05f, -1, 1, u"隐藏日期",     true},
    {EntryDate,    u"录入日期",     nullptr, W::Hidden, 0,  0.05f, -1, 1, u"隐藏供货商",   false},
    {ParentMarker, nullptr,         nullptr, W::Hidden, 0,  0.0f,  -1, 1, u"隐藏备注",     false},
    {SubCount,     nullptr,         nullptr, W::Hidden, 0,  0.05f, -1, 1, nullptr,        false},
    {Remark,       u"备注",         nullptr, W::Rest,   0,  0.0f,  -1, 1, nullptr,        false},
    {SubjectCode,  nullptr,         nullptr, W::Hidden, 0,  0.0f,  -1, 0, nullptr,        false},
}};
// clang-format on

// every column of the core's table has its look here, in grid order
static_assert(ColumnViews::coversInOrder(kColumns, LedgerColumns::kLedger));

// A grid 1030 wide has 1000 usable; the visible shares take 920, and the remark column gets 80 -
// 40 = 40. Hidden columns may carry a share, which reaches the state's array but takes nothing
// from that remainder.
const ListView kView{kColumns, kHeaderRows, 30, 40, {}};

} // namespace

const ListView& view() {
    return kView;
}

QString gridHint() {
    return QStringLiteral("双击记录下达指标，点击右键弹出功能菜单。");
}

} // namespace velmora::LedgerView
