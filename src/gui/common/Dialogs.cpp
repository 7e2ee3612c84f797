/*
 * Shows the program's questions and messages as modal Qt dialogs and returns the user's answer
 * directly to the caller. The message, confirmation and text boxes get fixed button captions,
 * while file and folder choices go straight to QFileDialog.
 */
#include "gui/common/Dialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace velmora {

namespace {

// The boxes speak the clerk's language whether or not Qt's own translations
// are installed on the machine.
const QString kOk = QStringLiteral("确定");
const QString kCancel = QStringLiteral("取消");

// button() gives null for a button the box does not have, so one helper serves boxes with and
// without Cancel.
void nameButtons(QMessageBox& box) {
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->setText(kOk);
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel))
        cancel->setText(kCancel);
}

} // namespace

void QtDialogs::message(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    nameButtons(box);
    box.exec();
}

bool QtDialogs::confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    // Enter pressed without reading answers no; Escape also counts as Cancel.
    box.setDefaultButton(QMessageBox::Cancel);
    nameButtons(box);
    return box.exec() == QMessageBox::Ok;
}

bool QtDialogs::inputText(QWidget* parent, const QString& title, const QString& prompt,
                          QString* text) {
    QInputDialog box(parent);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    // The caller's string is the starting value, and null is allowed. On cancel it stays
    // unchanged.
    box.setTextValue(text ? *text : QString());
    box.setOkButtonText(kOk);
    box.setCancelButtonText(kCancel);
    const bool ok = box.exec() == QDialog::Accepted;
    if (ok && text)
        *text = box.textValue();
    return ok;
}

QString QtDialogs::chooseFolder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

QString QtDialogs::openFile(QWidget* parent, const QString& title, const QString& filter,
                            const QString& folder) {
    // Qt expects the folder before the filter, the reverse of this method's order.
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString QtDialogs::saveFile(QWidget* parent, const QString& title, const QString& fileName,
                            const QString& filter) {
    // The file name goes in as the starting path, so the dialog proposes it.
    return QFileDialog::getSaveFileName(parent, title, fileName, filter);
}

int QtDialogs::runModal(QDialog& dialog) {
    return dialog.exec();
}

} // namespace velmora
