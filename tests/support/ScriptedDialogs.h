#pragma once

#include "gui/common/Dialogs.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

namespace velmora::test {

// Answers dialogs from a script and records every text shown.
class ScriptedDialogs final : public Dialogs {
public:
    QStringList messages;       // every message() and confirm() text, in order
    std::deque<bool> confirms;  // answers for confirm(); true when empty
    std::deque<QString> inputs; // answers for inputText(); empty deque = cancel
    std::deque<QString> folders;
    std::deque<QString> files;
    QStringList openedIn; // the folder each openFile() started in

    void message(QWidget*, const QString& text) override { messages << text; }
    bool confirm(QWidget*, const QString& text) override {
        messages << text;
        if (confirms.empty())
            return true;
        const bool a = confirms.front();
        confirms.pop_front();
        return a;
    }
    bool inputText(QWidget*, const QString&, const QString& prompt, QString* text) override {
        messages << prompt;
        if (inputs.empty())
            return false;
        *text = inputs.front();
        inputs.pop_front();
        return true;
    }
    QString chooseFolder(QWidget*, const QString&) override { return pop(folders); }
    QString openFile(QWidget*, const QString&, const QString&, const QString& folder) override {
        openedIn << folder;
        return pop(files);
    }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override {
        return pop(files);
    }
    // Drives a modal window in place of its event loop; by default the
    // window is rejected at once.
    std::function<int(QDialog&)> onModal;
    int runModal(QDialog& dialog) override {
        return onModal ? onModal(dialog) : int(QDialog::Rejected);
    }

    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last(); }

private:
    static QString pop(std::deque<QString>& q) {
        if (q.empty())
            return QString();
        QString v = q.front();
        q.pop_front();
        return v;
    }
};

} // namespace velmora::test
