/*
 * Builds the notice of one transfer: loads the template, writes the transfer's texts into it, then
 * hands it to the preview or the workbook export.
 */
#include "gui/transfer/TransferNoticeCommands.h"

#include "core/reports/Report.h"
#include "core/reports/TransferNotice.h"
#include "core/settings/AppState.h"
#include "gui/reports/ReportCommands.h"

namespace velmora::TransferNoticeCommands {

void show(QWidget* parent, Dialogs& dialogs, FileOpener& opener, const AppState& state,
          const TransferRecord& record, bool preview) {
    const QString dataDirectory = state.programDirectory;
    std::shared_ptr<Report> report = ReportCommands::load(
        parent, dialogs, dataDirectory, QString::fromUtf16(TransferNotice::kTemplate));
    // Without a template nothing is filled or shown.
    if (!report)
        return;
    // Each memo is found by name, so the template's names must agree with TransferNotice::memos.
    for (const auto& [name, text] : TransferNotice::memos(record, state.currentUser))
        report->setMemoText(name, text);
    if (preview)
        ReportCommands::preview(parent, dialogs, opener, dataDirectory, report, true);
    else
        ReportCommands::exportWorkbook(parent, dialogs, opener, *report, dataDirectory,
                                       QString::fromUtf16(TransferNotice::kWorkbook));
}

} // namespace velmora::TransferNoticeCommands
