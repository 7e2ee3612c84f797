#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace velmora {

// Every message box, confirmation, input box and file or folder dialog of the
// program goes through this interface, so tests answer them without a modal
// loop. QtDialogs shows the real Qt dialogs.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message with a single OK button.
    virtual void message(QWidget* parent, const QString& text) = 0;
    // OK and Cancel; true for OK.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // A line of text; false when cancelled.
    virtual bool inputText(QWidget* parent, const QString& title, const QString& prompt,
                           QString* text) = 0;
    // A folder; "" when cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& title) = 0;
    // A file to open (starting in `folder`, or where the last choice was
    // when it is "") or to save; "" when cancelled.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& filter,
                             const QString& folder) = 0;
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& fileName,
                             const QString& filter) = 0;
    // Runs one of the program's own modal windows; returns its result code.
    virtual int runModal(QDialog& dialog) = 0;
};

class QtDialogs final : public Dialogs {
public:
    void message(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& text) override;
    bool inputText(QWidget* parent, const QString& title, const QString& prompt,
                   QString* text) override;
    QString chooseFolder(QWidget* parent, const QString& title) override;
    QString openFile(QWidget* parent, const QString& title, const QString& filter,
                     const QString& folder) override;
    QString saveFile(QWidget* parent, const QString& title, const QString& fileName,
                     const QString& filter) override;
    int runModal(QDialog& dialog) override;
};

} // namespace velmora
