/*
 * Runs two terminal commands: one prepares the configured server, the other uploads a ledger file
 * to it. Both first read the server from the settings through serverOf() and end with 1 if none is
 * configured. They then put their questions through ask(), which reads one line per answer, and
 * hand the answers to ServerLogin or ServerUpload. Problems go to stderr with exit code 1, results
 * to stdout with 0.
 */
#include "gui/startup/ServerInit.h"

#include "core/db/DbError.h"
#include "core/ledger/ServerUpload.h"
#include "core/settings/AppState.h"
#include "core/settings/DataDirectory.h"
#include "core/settings/Settings.h"
#include "core/users/ServerLogin.h"

#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace velmora {

namespace {

// One line of the input: read with stdio, which takes no more than the line,
// so the next question gets the next line.
QString readLine() {
    std::string line;
    // The end of input ends the line too, so a question asked after it gets an empty answer.
    for (int ch = std::fgetc(stdin); ch != EOF && ch != '\n'; ch = std::fgetc(stdin))
        line.push_back(char(ch));
    // Lines piped in with CRLF endings would otherwise leave a carriage return at the end of a
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

QString ask(const QString& prompt, bool secret) {
    std::fputs(prompt.toUtf8().constData(), stdout);
    // The prompt has no newline, so without the flush it could stay in the buffer while the
    // program waits.
    std::fflush(stdout);
    termios saved{};
    // `saved` is filled only when this is true, so the restore below depends on the same flag.
    const bool hide = secret && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const QString line = readLine();
    if (hide) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed either; this ends the prompt's line.
        std::fputs("\n", stdout);
    }
    // Blanks may belong to a password, so a secret is returned as typed.
    return secret ? line : line.trimmed();
}

// The server the data directory's config.ini names; nothing (and said so)
// when it names none.
std::optional<Settings::ServerSettings> serverOf(const QString& dataDirectory) {
    AppState state;
    state.programDirectory = dataDirectory;
    const Settings::ServerSettings server = Settings::server(state);
    if (server.configured())
        return server;
    QTextStream(stderr) << QStringLiteral("velmora: “%1”的 [服务器] 节没有写明 主机 和 数据库。\n")
                               .arg(state.configPath());
    return std::nullopt;
}

} // namespace

int runServerInit(const QString& dataDirectory) {
    QTextStream err(stderr);
    const std::optional<Settings::ServerSettings> configured = serverOf(dataDirectory);
    if (!configured)
        return 1;
    const Settings::ServerSettings& server = *configured;
    QTextStream out(stdout);
    out << QStringLiteral("服务器：%1:%2，数据库 %3\n")
               .arg(server.host)
               .arg(server.port)
               .arg(server.database);
    // QTextStream has its own buffer while ask() writes through stdio; unflushed, this line could
    // appear after the questions.
    out.flush();
    const QString owner = ask(QStringLiteral("数据库所有者的用户名："), false);
    const QString ownerPassword = ask(QStringLiteral("其密码："), true);
    const QString admin =
        ask(QStringLiteral("第一个管理员的用户名（已有管理员时直接回车）："), false);
    QString password;
    // An empty name means no new administrator, and both password questions are skipped.
    if (!admin.isEmpty()) {
        password = ask(QStringLiteral("其密码："), true);
        if (ask(QStringLiteral("再输入一次密码："), true) != password) {
            err << QStringLiteral("velmora: 两次输入的密码不一致，未做任何改动。\n");
            return 1;
        }
    }
    const QString ledger = ask(QStringLiteral("要新建的账套名称（不建时直接回车）："), false);
    QStringList changed;
    // Called after the last question, so a mistyped password ends the command before the server is
    // touched.
    const QString problem = ServerLogin::initializeServer(server, owner, ownerPassword, admin,
                                                          password, ledger, &changed);
    if (!problem.isEmpty()) {
        err << QStringLiteral("velmora: %1\n").arg(problem);
        return 1;
    }
    if (changed.isEmpty())
        out << QStringLiteral("已有的登录均符合规则，无需改动。\n");
    else
        out << QStringLiteral("已有的登录按规则改动如下：\n");
    for (const QString& line : changed)
        out << QStringLiteral("  ") << line << QLatin1Char('\n');
    out << QStringLiteral("服务器已准备好。\n");
    return 0;
}

int runUpload(const QString& dataDirectory, const QString& file) {
    QTextStream err(stderr);
    const std::optional<Settings::ServerSettings> configured = serverOf(dataDirectory);
    if (!configured)
        return 1;
    const Settings::ServerSettings& server = *configured;
    const QFileInfo info(file);
    // Checked before the questions, so a wrong path is reported without asking for a password.
    if (!info.isFile()) {
        err << QStringLiteral("velmora: 找不到账套文件“%1”。\n").arg(file);
        return 1;
    }
    const ServerLedger login =
        ServerLogin::userStoreOf(server, ask(QStringLiteral("服务器上管理员的用户名："), false));
    const QString password = ask(QStringLiteral("其密码："), true);
    QString name =
        ask(QStringLiteral("服务器上的账套名称（直接回车用“%1”）：").arg(info.completeBaseName()),
            false);
    // Only the last suffix is dropped: "a.b.db" gives "a.b".
    if (name.isEmpty())
        name = info.completeBaseName();
    // the login of this computer lists the new ledger, as after the window's upload
    AppState state;
    state.programDirectory = dataDirectory;
    state.dataDirectoryWritable = isWritableDirectory(dataDirectory);
    QString done;
    try {
        done = ServerUpload::upload(state, info.absoluteFilePath(), login, password, name);
    } catch (const DbError& e) {
        err << QStringLiteral("velmora: %1\n").arg(e.message());
        return 1;
    }
    std::fputs((done + QLatin1Char('\n')).toUtf8().constData(), stdout);
    return 0;
}

} // namespace velmora
