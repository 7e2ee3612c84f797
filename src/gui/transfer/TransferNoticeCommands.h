#pragma once

#include "core/db/TransferStore.h"

class QWidget;

namespace velmora {

struct AppState;
class Dialogs;
class FileOpener;

// 调剂通知单 of one transfer: its template from the data directory (or the
// built-in copy), filled with TransferNotice::memos, then previewed (print
// and PDF from the preview) or exported to its workbook in the data
// directory and opened.
namespace TransferNoticeCommands {

void show(QWidget* parent, Dialogs& dialogs, FileOpener& opener, const AppState& state,
          const TransferRecord& record, bool preview);

} // namespace TransferNoticeCommands

} // namespace velmora
