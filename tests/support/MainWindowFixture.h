#pragma once

#include "core/settings/Settings.h"
#include "gui/shell/MainWindow.h"
#include "support/RecordingFileOpener.h"
#include "support/TestSupport.h"

#include <QString>
#include <functional>
#include <memory>

class QDialog;

namespace velmora::test {

class PgCluster;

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
    // The office's server on `cluster` as the program makes it ready
    // (ServerLogin::initializeServer), with administrator `admin` and first
    // ledger `ledger`; m_server names it. "" or what failed (initTestCase()).
    QString prepareServer(const PgCluster& cluster, const QString& admin, const QString& password,
                          const QString& ledger);
    // config.ini's [服务器] naming m_server, and `ledgers` the list of its
    // ledgers; whether it was all written.
    bool useServer(const QStringList& ledgers);

    // Lets go of m_main and m_inModal and forgets the files opened (each
    // test's cleanup()).
    void closeMain();

    Settings::ServerSettings m_server;
    // (the window goes first: it uses the opener and the handler)
    RecordingFileOpener m_opener;
    std::function<void(QDialog&)> m_inModal;
    std::unique_ptr<MainWindow> m_main;
};

} // namespace velmora::test
