#pragma once

#include "gui/shell/MainWindow.h"
#include "support/RecordingFileOpener.h"
#include "support/TestSupport.h"

#include <QString>
#include <functional>
#include <memory>

class QDialog;

namespace velmora::test {

// The state of a test of the main window: WindowTestCase's program directory
// with a user store whose administrator is "admin" (password "secret"), and
// the main window logged in to a ledger of it, the files it opens recorded in
// m_opener.
class MainWindowTestCase : public WindowTestCase {
protected:
    using WindowTestCase::WindowTestCase;

    // freshProgram(), the user store with its administrator, no modal
    // handler and no file opened yet (each test's init(), before its ledgers
    // are made).
    void freshOffice();

    // A main window on `ledger` (a file name, or an entry of the server's
    // list) as `user`: the login window answered whenever it shows, every
    // other modal window handed to m_inModal when one is set; started, or
    // null when it did not start.
    std::unique_ptr<MainWindow> startMain(const QString& ledger,
                                          const QString& user = QStringLiteral("admin"),
                                          const QString& password = QStringLiteral("secret"));
    // startMain() kept as m_main; whether it started.
    bool openMain(const QString& ledger, const QString& user = QStringLiteral("admin"),
                  const QString& password = QStringLiteral("secret"));
    // Lets go of m_main and m_inModal and forgets the files opened (each
    // test's cleanup()).
    void closeMain();

    // (the window goes first: it uses the opener and the handler)
    RecordingFileOpener m_opener;
    std::function<void(QDialog&)> m_inModal;
    std::unique_ptr<MainWindow> m_main;
};

} // namespace velmora::test
