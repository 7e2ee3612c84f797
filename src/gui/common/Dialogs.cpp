#include "gui/common/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace velmora {

void QtDialogs::message(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

bool QtDialogs::inputText(QWidget* parent, const QString& title, const QString& prompt,
                          QString* text) {
    bool ok = false;
    const QString value = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal,
                                                text ? *text : QString(), &ok);
    if (ok && text)
        *text = value;
    return ok;
}

QString QtDialogs::chooseFolder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

QString QtDialogs::openFile(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString QtDialogs::saveFile(QWidget* parent, const QString& title, const QString& fileName,
                            const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, fileName, filter);
}

int QtDialogs::runModal(QDialog& dialog) {
    return dialog.exec();
}

} // namespace velmora
