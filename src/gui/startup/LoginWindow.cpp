/*
 * Lets the user pick a ledger and a user name and checks the password, either against the local
 * user store or on the configured server. The constructor loads the users and fills both lists;
 * the kind of ledger chosen then decides which names are offered and which login path runs.
 * login() handles ledger files and passes server entries on to loginToServer(). A file is checked,
 * then claimed for writing or reading, before AppState is marked as logged in. Both paths end by
 * releasing the throttle and the user store connection and accepting the dialog.
 */
#include "gui/startup/LoginWindow.h"

#include "core/db/Connection.h"
#include "core/db/Schema.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/Settings.h"
#include "core/users/Login.h"
#include "core/users/ServerLogin.h"
#include "gui/common/Dialogs.h"
#include "gui/common/MainButton.h"
#include "gui/common/TextFit.h"
#include "gui/common/Units.h"
#include "gui/legacy/MigrationDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace velmora {

using namespace units;

namespace {

constexpr int kWidth = 375;
constexpr int kHeight = 203;
constexpr int kFieldWidth = 128;
// This is 181 + 128 + 3: the button stands three units right of the boxes, a gap fitTexts() keeps
// when it widens them.
constexpr int kAddLeft = 312;

// the boxes a refused login is about
const QString kDatabaseBox = QStringLiteral("database");
const QString kUserBox = QStringLiteral("user");
const QString kPasswordBox = QStringLiteral("password");

// Names the box that a refused login points the user back to. Kinds not listed, such as
// WrongPassword and TooSoon, lead to the password box. login() calls this after a refusal, so Ok
// does not get here.
QString boxOf(LoginResult::Kind kind) {
    switch (kind) {
    case LoginResult::NoDatabase:
        return kDatabaseBox;
    case LoginResult::NoUser:
    case LoginResult::UnknownUser:
        return kUserBox;
    default:
        return kPasswordBox;
    }
}

} // namespace

LoginWindow::LoginWindow(AppState& state, Dialogs& dialogs, const Clock& clock, QWidget* parent)
    : QDialog(parent), m_state(state), m_dialogs(dialogs), m_clock(clock) {
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowTitle(QString());
    setGeometry(50, 50, kWidth, kHeight);
    setFixedSize(kWidth, kHeight);

    label(this, "标签3", QStringLiteral("数据库："), 133, 32, 48, 16);
    m_databases = unit(new QComboBox(this), "组合框2", 181, 32, kFieldWidth, 20);
    auto* add = unit(new QPushButton(QStringLiteral("增"), this), "按钮3", kAddLeft, 32, 24, 20);
    m_add = add;
    label(this, "标签1", QStringLiteral("用户名："), 133, 64, 48, 16);
    m_userNames = unit(new QComboBox(this), "组合框1", 181, 64, kFieldWidth, 20);
    label(this, "标签2", QStringLiteral("密  码："), 133, 96, 48, 16);
    m_password = unit(new QLineEdit(this), "编辑框1", 181, 96, kFieldWidth, 20);
    m_password->setEchoMode(QLineEdit::Password);
    auto* ok = unit(new QPushButton(QStringLiteral("登录"), this), "按钮1", 149, 128, 64, 24);
    auto* quit = unit(new QPushButton(QStringLiteral("退出"), this), "按钮2", 229, 128, 64, 24);
    auto* logo = label(this, "图片框1", QString(), 16, 24, 104, 96);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    logo->setScaledContents(true);
    auto* migrate =
        unit(new QPushButton(QStringLiteral("迁移旧版数据…"), this), "按钮4", 149, 166, 144, 22);
    migrate->setFlat(true);
    migrate->setToolTip(QStringLiteral("把旧版程序的数据库文件（.mdb）迁移到数据文件夹"));
    // Buttons in a QDialog are auto-default unless told otherwise and would react to Enter. Login
    // by Enter comes from the password box's returnPressed below, and keyPressEvent() swallows the
    // key after it, so one press does not log in twice.
    for (QPushButton* b : {add, ok, quit, migrate})
        b->setAutoDefault(false);
    // no new ledger where no file can be made
    add->setEnabled(m_state.dataDirectoryWritable);

    connect(add, &QPushButton::clicked, this, &LoginWindow::newDatabase);
    connect(migrate, &QPushButton::clicked, this, &LoginWindow::migrateLegacy);
    connect(ok, &QPushButton::clicked, this, &LoginWindow::login);
    m_keys = new MainButton(ok);
    m_keys->box(kDatabaseBox, m_databases).box(kUserBox, m_userNames).box(kPasswordBox, m_password);
    TextFit::showWholeTexts(*m_databases);
    TextFit::showWholeTexts(*m_userNames);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    // Picking a user moves on to the password. Code that refills the list blocks this signal, so
    // the focus does not jump while names are being added.
    connect(m_userNames, &QComboBox::currentIndexChanged, this, [this] { m_password->setFocus(); });
    // Moving between files and server entries changes the source of the user names, and the new
    // names may need another width.
    connect(m_databases, &QComboBox::currentIndexChanged, this, [this] {
        showUsersFor(serverChosen());
        fitTexts();
    });
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::login);

    // creation: the users, newest login first, then the ledgers
    m_state.loginSucceeded = false;
    // A store that is absent or cannot be read leaves the user list empty, but the window still
    // opens, since a server login does not need the local users.
    const QString store = m_state.userStorePath();
    if (QFileInfo::exists(store)) {
        try {
            m_connection = Connection::open(store, QStringLiteral("LoginWindow"));
            m_users = UserStore::listByLastLogin(*m_connection);
        } catch (const DbError& e) {
            m_connection.reset();
            m_users.clear();
            m_dialogs.message(this, e.message());
        }
    }
    // Made even without a connection, in which case it gets a null pointer. It keeps using the
    // connection, so wherever both are dropped the throttle goes first.
    m_throttle = std::make_unique<LoginThrottle>(m_connection.get(), m_clock);
    for (const UserRecord& u : m_users)
        m_state.userNames << u.username;
    showUsersFor(false);
    // Runs after the users are loaded, because preselecting a ledger can rebuild the user list
    // from m_users.
    refillDatabases(Settings::lastDatabase(m_state));
    const QString settingsProblem = Settings::fileProblem(m_state);
    if (!settingsProblem.isEmpty())
        m_dialogs.message(this, settingsProblem);
}

// Defined here because the header only forward-declares Connection, and unique_ptr needs the
// complete type to delete it.
LoginWindow::~LoginWindow() = default;

namespace {
// item data of a server ledger's entry: its name ("" before the server has
// listed any)
constexpr int kServerLedgerRole = Qt::UserRole + 1;
} // namespace

// Also the text saved as the last database, so refillDatabases() can find the entry again at the
// next start. A ledger "2024" gives "2024 @ 服务器"; an empty name gives a general entry for the
// server.
QString LoginWindow::serverEntry(const QString& ledger) {
    return (ledger.isEmpty() ? QStringLiteral("服务器上的账套") : ledger) +
           QStringLiteral(" @ 服务器");
}

void LoginWindow::refillDatabases(const QString& select) {
    // Clearing and filling would emit currentIndexChanged several times over half-built lists.
    // With the signal blocked, its two steps are done once by hand at the end.
    const QSignalBlocker block(m_databases);
    m_databases->clear();
    m_databases->addItems(DatabaseFiles::listLedgers(m_state.programDirectory));
    // the server's ledgers after the files, as its last login listed them
    if (Settings::server(m_state).configured()) {
        QStringList ledgers = Settings::serverLedgers(m_state);
        // One entry with an empty name keeps the server selectable before any of its ledgers are
        // known.
        if (ledgers.isEmpty())
            ledgers << QString();
        for (const QString& ledger : ledgers) {
            m_databases->addItem(serverEntry(ledger));
            // The data is set even for an empty name: serverChosen() asks whether the data exists,
            // not whether it holds text. File entries have none.
            m_databases->setItemData(m_databases->count() - 1, ledger, kServerLedgerRole);
        }
    }
    // Adding items to an empty combo box selects the first one. Setting -1 undoes that, so no
    // ledger is preselected when `select` is empty or not in the list.
    m_databases->setCurrentIndex(select.isEmpty() ? -1 : m_databases->findText(select));
    showUsersFor(serverChosen());
    fitTexts();
}

// Sizes are worked out from the fixed design width, not the current one, so repeated calls do not
// add up and the window can shrink again. If the widest name needs 200, the boxes grow by 72, the
// button moves to 384 and the window becomes 447 wide.
void LoginWindow::fitTexts() {
    const int wanted = std::max({kFieldWidth, TextFit::wholeTextWidth(*m_databases),
                                 TextFit::wholeTextWidth(*m_userNames)});
    const QRect area = TextFit::availableArea(*this);
    // beyond what the screen has room for, the lists and tooltips show the rest
    const int room = area.isEmpty() ? wanted : area.width() - 16 - (kWidth - kFieldWidth);
    // The design width wins over the screen limit: an area 300 wide leaves room for 37, yet the
    // boxes stay at 128.
    const int width = std::max(kFieldWidth, std::min(wanted, room));
    for (QWidget* box : std::initializer_list<QWidget*>{m_databases, m_userNames, m_password})
        box->resize(width, box->height());
    m_add->move(kAddLeft + width - kFieldWidth, m_add->y());
    setFixedSize(kWidth + width - kFieldWidth, kHeight);
}

bool LoginWindow::serverChosen() const {
    return m_databases->currentIndex() >= 0 &&
           m_databases->itemData(m_databases->currentIndex(), kServerLedgerRole).isValid();
}

void LoginWindow::showUsersFor(bool server) {
    // The editable flag doubles as a record of which kind of list is shown. Moving between two
    // ledgers of the same kind therefore keeps the name chosen or typed; an empty list is filled
    // again.
    if (server == m_userNames->isEditable() && m_userNames->count() > 0)
        return;
    const QSignalBlocker block(m_userNames);
    m_userNames->clear();
    m_userNames->setEditable(server);
    if (server) {
        m_userNames->addItems(Settings::serverUsers(m_state));
        if (!m_serverUser.isEmpty())
            m_userNames->setCurrentText(m_serverUser);
    } else {
        for (size_t k = 0; k < m_users.size(); ++k)
            m_userNames->addItem(m_users[k].username, int(k + 1));
    }
}

void LoginWindow::keyPressEvent(QKeyEvent* event) {
    // Enter belongs to the password box; Escape is the "退出" button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LoginWindow::login() {
    if (serverChosen()) {
        loginToServer();
        return;
    }
    const QString database = m_databases->currentText();
    const QString user = m_userNames->currentText();
    const LoginResult result =
        checkLogin(database, user, m_password->text(), m_users, m_throttle.get());
    // With these two results the name is put into AppState although the login failed;
    // loginSucceeded stays false.
    if (result.kind == LoginResult::WrongPassword || result.kind == LoginResult::TooSoon)
        m_state.currentUser = user;
    if (result.kind != LoginResult::Ok) {
        m_dialogs.message(this, result.message);
        m_keys->refusedAt(boxOf(result.kind));
        return;
    }
    const QString path = m_state.filePath(database);
    try {
        // A ledger that cannot be opened is said here, where another can be chosen.
        checkDatabaseFile(path);
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    // Comes after the file check, so no lock is taken on a ledger that does not open. False means
    // the user declined read-only access, and the window stays open for another choice.
    if (!claimLedger(path, user))
        return;
    m_state.databasePath = path;
    m_state.currentUser = user;
    m_state.loginSucceeded = true;
    m_state.currentRole = result.role;
    // Neither the login time nor the ledger remembered is worth stopping the
    // login for; in a folder that cannot be written neither is tried (the
    // clerk was told at start-up).
    if (m_connection && !m_connection->isReadOnly()) {
        try {
            UserStore::recordLogin(*m_connection, user, m_clock.now());
        } catch (const DbError& e) {
            m_dialogs.message(this, e.message());
        }
    }
    if (m_state.dataDirectoryWritable && !Settings::setLastDatabase(m_state, database))
        m_dialogs.message(this, QStringLiteral("无法写入设置文件“%1”。").arg(m_state.configPath()));
    m_throttle.reset();
    m_connection.reset();
    accept();
}

void LoginWindow::loginToServer() {
    const Settings::ServerSettings server = Settings::server(m_state);
    const QString ledger = m_databases->currentData(kServerLedgerRole).toString();
    const QString user = m_userNames->currentText().trimmed();
    // Set before the list is refilled, because showUsersFor() reads it when it rebuilds the names.
    m_serverUser = user;
    const ServerLogin::Result result =
        ServerLogin::logIn(server, ledger, user, m_password->text(), m_throttle.get());
    // what the server listed is what the next start offers
    // (the one logged in to: the server's only ledger when none was chosen)
    const QString chosen = result.ok ? result.ledger.schema : ledger;
    // Done even when the login was refused, provided the ledgers were read, so the user can choose
    // from them at the next try. An unchanged list is neither saved nor shown again.
    if (result.ledgersRead && m_state.dataDirectoryWritable &&
        result.ledgers != Settings::serverLedgers(m_state)) {
        Settings::setServerLedgers(m_state, result.ledgers);
        refillDatabases(result.ledgers.contains(chosen) ? serverEntry(chosen) : QString());
        // With a single ledger there is nothing to choose. The signal is not blocked here, so
        // selecting it also switches the user box to server names.
        if (!result.ok && result.ledgers.size() == 1) {
            m_databases->setCurrentIndex(m_databases->findText(serverEntry(result.ledgers[0])));
        }
        m_userNames->setCurrentText(user);
    }
    if (!result.ok) {
        m_dialogs.message(this, result.message);
        m_keys->refusedAt(QString());
        return;
    }
    // A server ledger has no lock file, so takeLock() hands out null after this login.
    m_lock.reset();
    m_state.readOnly = false;
    m_state.readOnlyReason.clear();
    m_state.databasePath = result.ledger.address();
    m_state.currentUser = user;
    m_state.currentRole = result.role;
    m_state.loginSucceeded = true;
    if (m_state.dataDirectoryWritable) {
        Settings::rememberServerUser(m_state, user);
        if (!Settings::setLastDatabase(m_state, serverEntry(chosen)))
            m_dialogs.message(this,
                              QStringLiteral("无法写入设置文件“%1”。").arg(m_state.configPath()));
    }
    m_throttle.reset();
    m_connection.reset();
    accept();
}

bool LoginWindow::claimLedger(const QString& path, const QString& user) {
    // Clears what an earlier call may have left, so the lock and the read-only fields describe
    // this ledger alone.
    m_lock.reset();
    m_state.readOnly = false;
    m_state.readOnlyReason.clear();
    const QString name = QFileInfo(path).fileName();
    if (!m_state.dataDirectoryWritable) {
        m_state.readOnly = true;
        m_state.readOnlyReason = QStringLiteral("数据目录“%1”不能写入，账套以只读方式打开。")
                                     .arg(QDir::toNativeSeparators(m_state.programDirectory));
        return true;
    }
    if (!Connection::canWrite(path)) {
        m_state.readOnly = true;
        m_state.readOnlyReason = QStringLiteral("账套文件“%1”不能写入，以只读方式打开。").arg(name);
        m_dialogs.message(this, m_state.readOnlyReason);
        return true;
    }
    // Kept local until it is taken. In the other outcomes it is destroyed on return, and
    // takeLock() later gives null.
    auto lock = std::make_unique<LedgerLock>(path);
    switch (lock->take(user, m_clock.now())) {
    case LedgerLock::Outcome::Taken:
        // this program writes it now, whoever read it before
        Connection::setReadOnly(path, false);
        m_lock = std::move(lock);
        return true;
    // Confirming leaves the switch and opens the ledger read-only below; declining returns with
    // readOnly still false.
    case LedgerLock::Outcome::Held: {
        const QString holder = lock->holder().describe();
        if (!m_dialogs.confirm(this,
                               QStringLiteral("账套“%1”正由%2使用。\n\n按“确定”以只读方式打开，"
                                              "按“取消”另选账套。")
                                   .arg(name, holder)))
            return false;
        m_state.readOnlyReason =
            QStringLiteral("账套“%1”正由%2使用，现以只读方式打开。").arg(name, holder);
        break;
    }
    case LedgerLock::Outcome::Refused:
        m_state.readOnlyReason =
            QStringLiteral("无法锁定账套“%1”（锁文件“%2”不能写入），以只读方式打开。")
                .arg(name, QDir::toNativeSeparators(LedgerLock::lockPath(path)));
        m_dialogs.message(this, m_state.readOnlyReason);
        break;
    }
    Connection::setReadOnly(path, true);
    m_state.readOnly = true;
    return true;
}

void LoginWindow::newDatabase() {
    // The button is disabled in this case, but the method is public and can be called without it.
    if (!m_state.dataDirectoryWritable)
        return;
    QString name;
    if (!m_dialogs.inputText(this, QStringLiteral("新建数据库"),
                             QStringLiteral("请输入新建数据库的名字"), &name) ||
        name.isEmpty())
        return;
    try {
        DatabaseFiles::createLedger(m_state.programDirectory, name);
    } catch (const DbError& e) {
        m_dialogs.message(this, e.message());
        return;
    }
    // the new database is the one the user wants next
    refillDatabases(name + QLatin1String(DatabaseFiles::kExtension));
}

void LoginWindow::migrateLegacy() {
    // The migration may have added ledgers, so the list is read again with the current choice
    // kept.
    if (MigrationDialog::migrateFromFolder(m_state, m_dialogs, this))
        refillDatabases(m_databases->currentText());
}

} // namespace velmora
