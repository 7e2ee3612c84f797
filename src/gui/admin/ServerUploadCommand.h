#pragma once

#include <QDialog>

class QLineEdit;
class QWidget;

namespace velmora {

struct AppState;
class Connection;
class Dialogs;

// The login on the server for one upload from a session on a file: user
// name (编辑框1) and password (编辑框2). The password is handed to the
// upload and kept nowhere.
class ServerLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerLoginDialog(const QString& user, QWidget* parent = nullptr);
    QString user() const;
    QString password() const;

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
};

// "上传到服务器": asks for a ledger file and its name on the server, then
// puts it there as the session's server login (on a server ledger) or as
// the login asked for in a ServerLoginDialog (on a file). Administrators
// only; every failure is shown as a message.
void uploadToServer(QWidget* parent, const AppState& state, Dialogs& dialogs, Connection* session);

} // namespace velmora
