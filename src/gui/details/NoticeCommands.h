#pragma once

#include "core/reports/Notices.h"

#include <QRect>
#include <QString>
#include <vector>

namespace velmora {

// A notice as the allocation list offers it: the notice itself and how the
// window shows its commands. The popup menu lists "打印 <name>" for every
// notice, a separator, then "导出 <name>" for every notice (each item's
// objectName is its text); a notice with a button has "打印<name>" in the
// filter panel at `button`, under the unit name `buttonName`.
struct NoticeCommand {
    Notices::NoticeDefinition notice;
    QString name;       // 指标通知单
    QString buttonName; // empty: no button
    QRect button;       // in the filter panel

    QString printItem() const { return QStringLiteral("打印 ") + name; }
    QString exportItem() const { return QStringLiteral("导出 ") + name; }
    QString buttonCaption() const { return QStringLiteral("打印") + name; }
};

namespace NoticeCommands {

// Every notice of Notices::registry(), in its order, with its captions and
// button.
std::vector<NoticeCommand> builtIn();

} // namespace NoticeCommands

} // namespace velmora
