/*
 * Maps each mode of the allocation window to its button's caption; a value outside the enum gives
 * a null string.
 */
#include "core/allocation/AllocationForm.h"

namespace velmora {

QString captionFor(AllocationMode mode) {
    switch (mode) {
    case AllocationMode::New:
        return QStringLiteral("下达指标");
    case AllocationMode::Modify:
        return QStringLiteral("修 改");
    case AllocationMode::Delete:
        return QStringLiteral("确认删除");
    }
    return QString();
}

} // namespace velmora
