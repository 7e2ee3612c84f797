#include "support/MainWindowFixture.h"

#include "core/users/UserAdmin.h"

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
    m_main = startMain(ledger, user, password);
    return m_main != nullptr;
}

void MainWindowTestCase::closeMain() {
    m_inModal = nullptr;
    m_main.reset();
    m_opener.opened.clear();
}

} // namespace velmora::test
