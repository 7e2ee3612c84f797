/*
 * Turns the argument list into a CommandLine value without printing, exiting or needing an
 * application object. Help, version and mistakes come back as an action with its text, which the
 * caller prints. runApplication relies on this to parse once before QApplication exists and again
 * after Qt has removed its own options.
 */
#include "gui/startup/CommandLine.h"

#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace velmora {

// `arguments` starts with the program's name, as the parser expects. When no option chooses an
// action, `result` keeps the one it was created with.
CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velmora管理系统：专项指标台账"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("以 <目录> 为数据目录（账套、用户库 data.db 和 config.ini），没有时建立。"),
        QStringLiteral("目录"));
    parser.addOption(dataDir);
    // for the start-up benchmark: ends the program once its first window shows
    QCommandLineOption quitWhenShown(
        QStringLiteral("quit-when-shown"),
        QStringLiteral("第一个窗口显示后即退出（用于测量启动时间）。"));
    quitWhenShown.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quitWhenShown);
    // the migration command
    const QCommandLineOption migrate(QStringLiteral("migrate"),
                                     QStringLiteral("迁移 <目录> 中旧程序的数据，然后退出。"),
                                     QStringLiteral("目录"));
    const QCommandLineOption migrateTo(QStringLiteral("to"),
                                       QStringLiteral("迁移的目标数据目录（与 --migrate 同用）。"),
                                       QStringLiteral("目录"));
    parser.addOption(migrate);
    parser.addOption(migrateTo);
    const QCommandLineOption serverInit(
        QStringLiteral("server-init"),
        QStringLiteral(
            "在 config.ini [服务器] 所指的数据库上建立用户库和第一个管理员，然后退出。"));
    parser.addOption(serverInit);
    const QCommandLineOption upload(
        QStringLiteral("upload"),
        QStringLiteral("把账套文件 <文件> 上传到 config.ini [服务器] 所指的服务器，然后退出。"),
        QStringLiteral("文件"));
    parser.addOption(upload);

    CommandLine result;
    // Fills the shared `result` and returns a copy, so each check can end with `return
    // error(...)`. Fields set before the mistake stay filled.
    auto error = [&](const QString& text) {
        result.action = CommandLine::Action::Error;
        result.text = text;
        return result;
    };
    // parse() only reports failure, whereas process() would print the message and end the program
    // itself.
    if (!parser.parse(arguments))
        return error(parser.errorText());
    // Help is tested before version and before the combination checks, so `--help --version` gives
    // the help and `--help --to x` is no mistake. An unknown option still fails first, in parse().
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        // the program's name as it was called, where the parser has none
        // without an application object
        result.text = parser.helpText().replace(
            QStringLiteral("<executable_name>"),
            arguments.isEmpty() ? QStringLiteral("velmora") : QFileInfo(arguments[0]).fileName());
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        result.text = QStringLiteral("velmora %1\n").arg(QStringLiteral(VELMORA_VERSION));
        return result;
    }
    // No command takes free-standing words: `velmora a b` is refused with "a b" in the message.
    if (!parser.positionalArguments().isEmpty())
        return error(QStringLiteral("多余的参数：%1")
                         .arg(parser.positionalArguments().join(QLatin1Char(' '))));
    result.dataDir = parser.value(dataDir);
    // value() is empty both for an absent option and for `--data-dir=`; isSet tells them apart,
    // and only the second is a mistake.
    if (parser.isSet(dataDir) && result.dataDir.isEmpty())
        return error(QStringLiteral("--data-dir 需要一个目录。"));
    result.quitWhenShown = parser.isSet(quitWhenShown);
    // Both stay empty when their options are absent; runMigration reads an empty target as the
    // data directory.
    result.migrateFrom = parser.value(migrate);
    result.migrateTo = parser.value(migrateTo);
    if (parser.isSet(migrateTo) && !parser.isSet(migrate))
        return error(QStringLiteral("--to 只能与 --migrate 同用。"));
    // With this pair refused, the two assignments below can never overwrite each other.
    if (parser.isSet(migrate) && parser.isSet(serverInit))
        return error(QStringLiteral("--server-init 不能与 --migrate 同用。"));
    if (parser.isSet(migrate))
        result.action = CommandLine::Action::Migrate;
    if (parser.isSet(serverInit))
        result.action = CommandLine::Action::ServerInit;
    if (parser.isSet(upload)) {
        // Upload is checked against both other commands here, so at most one of the three is ever
        // accepted. --data-dir may go with any of them.
        if (parser.isSet(migrate) || parser.isSet(serverInit))
            return error(QStringLiteral("--upload 不能与 --migrate 或 --server-init 同用。"));
        result.action = CommandLine::Action::Upload;
        result.uploadFile = parser.value(upload);
    }
    return result;
}

} // namespace velmora
