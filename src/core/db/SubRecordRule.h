#pragma once

#include <QtGlobal>

namespace velmora::SubRecordRule {

// An indicator that has sub-records is split into them: its money is
// allocated and transferred through them, and it moves with each of them (an
// allocation or a transfer of a sub-record moves its direct parent by the
// same amount). So it is itself neither a side of a transfer nor a row of a
// batch: money moved into it could be allocated by no one, and money moved
// out of it would leave less than its sub-records still hold. The transfer
// window's chooser and source, the batch window's marks and the file engine
// ask here; the server's routines keep the same rule (transfer_write,
// allocation_batch). One whose sub-records are all deleted ([9] = 0) is an
// indicator of its own again.
constexpr bool movesByItself(qint64 subCount) {
    return subCount <= 0;
}

} // namespace velmora::SubRecordRule
