#pragma once

#include "core/reports/Notices.h"

#include <QRect>
#include <QString>
#include <vector>

namespace velmora {

// A notice as the allocation list offers it. The popup menu lists "打印
// <name>" for every notice, a separator, then "导出 <name>" for every notice
// (each item's objectName is its text); a notice with a button name has
// "打印<name>" in the filter panel at `button`.
struct NoticeCommand {
    Notices::NoticeDefinition notice;
    QRect button; // in the filter panel; empty for a notice without a button

    QString printItem() const { return QStringLiteral("打印 ") + notice.name; }
    QString exportItem() const { return QStringLiteral("导出 ") + notice.name; }
    QString buttonCaption() const { return QStringLiteral("打印") + notice.name; }
};

namespace NoticeCommands {

// The notices in their order, their buttons in a row to the right of the
// query button, each as wide as its caption.
std::vector<NoticeCommand> laidOut(const std::vector<Notices::NoticeDefinition>& notices);

// Every notice of Notices::registry(), laid out.
std::vector<NoticeCommand> builtIn();

} // namespace NoticeCommands

} // namespace velmora
