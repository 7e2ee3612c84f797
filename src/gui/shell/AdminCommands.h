#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;

// The main window's commands that open a window of their own or work on whole
// files: backup, the operation log, user administration, the Excel import,
// the year-end carry-over, the upload to the server and clearing the
// database. The main window hands them its ledger and how to tell the clerk.
class AdminCommands {
public:
    struct Ledger {
        // true (after saying why) when the ledger is read-only
        std::function<bool()> refusedReadOnly;
        std::function<void(const QString&)> reportError;
        // the ledger's rows changed: read them again
        std::function<void()> changed;
        // the main window's connection, and putting another in its place
        // (null: closed)
        std::function<Connection*()> connection;
        std::function<void(std::unique_ptr<Connection>)> setConnection;
    };

    AdminCommands(QWidget& window, AppState& state, Dialogs& dialogs, const Clock& clock,
                  Ledger ledger);

    void openBackup();
    void openOperationLog();
    void openUserAdmin();
    void openExcelImport();
    void carryOverLedger();
    void uploadToServer();
    // After two confirmations: the user store put aside and made anew with
    // every user, the window's connection moved to it.
    void clearDatabase();

private:
    QWidget& m_window;
    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    Ledger m_ledger;
};

} // namespace velmora
