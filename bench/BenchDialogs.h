// The dialogs of the benchmarks that run the real main window: the login
// answered with the generated user store's administrator, every message
// recorded, every question agreed to.
#pragma once

#include "gui/common/Dialogs.h"

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;

namespace velmora::bench {

// The administrator of the user store the benchmarks create
// (UserAdmin::createUserStore) and log in as.
inline const QString kBenchUser = QStringLiteral("admin");
inline const QString kBenchPassword = QStringLiteral("pw");

// Records every message, agrees to every question, answers the file dialog
// with `openPath`, and drives the login window in place of its modal loop
// (ledger `ledgerFile`, kBenchUser, kBenchPassword); any other modal window
// goes to `drive` when it is set.
class BenchDialogs final : public Dialogs {
public:
    QStringList messages;
    QString ledgerFile;
    QString openPath;
    std::function<void(QDialog&)> drive;

    void message(QWidget*, const QString& text) override;
    bool confirm(QWidget*, const QString& text) override;
    bool inputText(QWidget*, const QString&, const QString&, QString*) override;
    QString chooseFolder(QWidget*, const QString&) override;
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override;
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override;
    int runModal(QDialog& dialog) override;

    // The last message, "" when none was shown.
    QString last() const;
};

} // namespace velmora::bench
