#pragma once

#include "core/db/UserStore.h"
#include "core/db/file/LedgerLock.h"
#include "core/users/Login.h"

#include <QDialog>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velmora {

struct AppState;
class Clock;
class Connection;
class Dialogs;
class MainButton;

// Chooses the ledger database and logs the user in. On success it fills the
// login fields of AppState, stamps the login time and remembers the database
// in config.ini, then closes with Accepted; closing it any other way leaves
// loginSucceeded false.
class LoginWindow : public QDialog {
    Q_OBJECT
public:
    LoginWindow(AppState& state, Dialogs& dialogs, const Clock& clock, QWidget* parent = nullptr);
    ~LoginWindow() override;

    // The login button; public so Enter in the password box and tests share it.
    void login();
    // Button "增": a new ledger database.
    void newDatabase();
    // Button "迁移旧版数据…": migrates the old .mdb files of a chosen folder
    // into the data directory.
    void migrateLegacy();
    // Lists the ledger databases again and preselects the remembered one.
    void refillDatabases(const QString& select = QString());
    // The text the list shows for a ledger on the server.
    static QString serverEntry(const QString& ledger);
    // The lock of the ledger logged in to, when this program writes it; the
    // main window keeps it while the ledger is open.
    std::unique_ptr<LedgerLock> takeLock() { return std::move(m_lock); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool serverChosen() const;
    // The user list of the ledger chosen: the user store's names for a
    // file; for the server the names that logged in here, in a box that
    // also takes a name typed in.
    void showUsersFor(bool server);
    void loginToServer();
    // Whether the ledger at `path` opens, and how: written by this program
    // when its lock is free, read-only when another program writes it (the
    // clerk is asked) or when it cannot be written. False: choose another.
    bool claimLedger(const QString& path, const QString& user);
    // The two lists and the password box as wide as the widest name listed
    // (as far as the screen allows), the window with them.
    void fitTexts();

    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    std::unique_ptr<Connection> m_connection;
    // on m_connection; let go before it
    std::unique_ptr<LoginThrottle> m_throttle;
    std::vector<UserRecord> m_users;
    std::unique_ptr<LedgerLock> m_lock;
    QComboBox* m_databases;
    QComboBox* m_userNames;
    QLineEdit* m_password;
    QPushButton* m_add;
    MainButton* m_keys;
    // the name last typed for a server login, kept while the list changes
    QString m_serverUser;
};

} // namespace velmora
