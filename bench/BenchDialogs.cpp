/*
 * Stands in for the user while a benchmark drives the program's windows. Shown texts collect in
 * `messages`, and each prompt gets a fixed or preset reply at once: text input is refused, and a
 * folder or save path comes back empty.
 */
#include "BenchDialogs.h"

#include "gui/startup/LoginWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

namespace velmora::bench {

void BenchDialogs::message(QWidget*, const QString& text) {
    messages << text;
}

bool BenchDialogs::confirm(QWidget*, const QString& text) {
    messages << text;
    return true;
}

bool BenchDialogs::inputText(QWidget*, const QString&, const QString&, QString*) {
    return false;
}

QString BenchDialogs::chooseFolder(QWidget*, const QString&) {
    return QString();
}

QString BenchDialogs::openFile(QWidget*, const QString&, const QString&, const QString&) {
    return openPath;
}

QString BenchDialogs::saveFile(QWidget*, const QString&, const QString&, const QString&) {
    return QString();
}

// No modal loop is started here. The widgets are found by object name, so these names must match
// LoginWindow's. The result is what login() or `drive` left; an untouched dialog gives 0,
// QDialog::Rejected.
int BenchDialogs::runModal(QDialog& dialog) {
    if (auto* login = qobject_cast<LoginWindow*>(&dialog)) {
        login->findChild<QComboBox*>(QStringLiteral("组合框2"))->setCurrentText(ledgerFile);
        login->findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentText(kBenchUser);
        login->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(kBenchPassword);
        login->login();
    } else if (drive) {
        drive(dialog);
    }
    return dialog.result();
}

QString BenchDialogs::last() const {
    return messages.isEmpty() ? QString() : messages.last();
}

} // namespace velmora::bench
