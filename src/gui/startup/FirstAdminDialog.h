#pragma once

#include <QDialog>

class QLineEdit;

namespace velmora {

struct AppState;
class Clock;
class Dialogs;

// Shown when the data directory has no user store yet: asks for the first
// administrator and creates data.db holding that user. Cancel creates nothing.
class FirstAdminDialog : public QDialog {
    Q_OBJECT
public:
    FirstAdminDialog(AppState& state, Dialogs& dialogs, const Clock& clock,
                     QWidget* parent = nullptr);

    // The OK button: checks the fields, creates the user store, accepts.
    void create();

private:
    AppState& m_state;
    Dialogs& m_dialogs;
    const Clock& m_clock;
    QLineEdit* m_name;
    QLineEdit* m_password;
    QLineEdit* m_repeat;
};

} // namespace velmora
