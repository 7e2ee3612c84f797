/*
 * Takes a main window test from a fresh user store, through an answered login, to a released
 * window. For a server ledger, prepareServer() must fill m_server before useServer() writes it to
 * the configuration that the window starts from.
 */
#include "support/MainWindowFixture.h"

#include "core/settings/IniFile.h"
#include "core/users/ServerLogin.h"
#include "core/users/UserAdmin.h"
#include "support/PgCluster.h"

#include <QDialog>

namespace velmora::test {

void MainWindowTestCase::freshOffice() {
    freshProgram();
    m_inModal = nullptr;
    m_opener = RecordingFileOpener();
    UserAdmin::createUserStore(m_dir->path(), QStringLiteral("admin"), QStringLiteral("secret"),
                               m_clock.now());
}

std::unique_ptr<MainWindow>
MainWindowTestCase::startMain(const QString& ledger, const QString& user, const QString& password) {
    // The login values are captured by copy because the handler outlives this call. m_inModal is
    // read when a dialog shows, so a test can set it after the start.
    m_dialogs.onModal = [this, ledger, user, password](QDialog& d) {
        if (!answerLogin(d, ledger, user, password) && m_inModal)
            m_inModal(d);
        return d.result();
    };
    auto w = std::make_unique<MainWindow>(*m_state, m_dialogs, m_clock);
    w->setFileOpener(m_opener);
    return w->start() ? std::move(w) : nullptr;
}

bool MainWindowTestCase::openMain(const QString& ledger, const QString& user,
                                  const QString& password) {
    // The new window is built and started before the assignment destroys any previous one; a
    // failed start leaves m_main null.
    m_main = startMain(ledger, user, password);
    return m_main != nullptr;
}

QString MainWindowTestCase::prepareServer(const PgCluster& cluster, const QString& admin,
                                          const QString& password, const QString& ledger) {
    const ServerLedger l = cluster.ledger(QString());
    m_server.host = l.host;
    m_server.port = l.port;
    m_server.database = l.database;
    return ServerLogin::initializeServer(m_server, PgCluster::owner(), cluster.password(), admin,
                                         password, ledger);
}

bool MainWindowTestCase::useServer(const QStringList& ledgers) {
    const QString ini = m_state->configPath();
    // Stops at the first failed write, leaving the earlier keys in place.
    return IniFile::write(ini, "服务器", "主机", m_server.host) &&
           IniFile::write(ini, "服务器", "端口", QString::number(m_server.port)) &&
           IniFile::write(ini, "服务器", "数据库", m_server.database) &&
           Settings::setServerLedgers(*m_state, ledgers);
}

void MainWindowTestCase::closeMain() {
    m_inModal = nullptr;
    // The window goes before the list is cleared, so a file opened during its destruction is
    // forgotten too.
    m_main.reset();
    m_opener.opened.clear();
}

} // namespace velmora::test
