#include "gui/startup/Application.h"

#include "Version.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/DataDirectory.h"
#include "gui/common/Dialogs.h"
#include "gui/common/FileOpener.h"
#include "gui/legacy/MigrationDialog.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Skin.h"
#include "gui/startup/CommandLine.h"
#include "gui/startup/ServerInit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace velmora {

namespace {

// --quit-when-shown: every window is closed once it has been painted (the
// login, or the first administrator in a fresh data directory), which ends
// the program as an abandoned login does. A window still unpainted 2 s after
// it was shown is closed all the same, and that is told on stderr (a timing
// taken over such a run measures the wait, not the start-up).
class QuitWhenShown final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
            return false;
        const QPointer<QWidget> window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [window] { close(window); });
        else if (event->type() == QEvent::Show) // a platform that paints nothing
            QTimer::singleShot(2000, this, [window] {
                if (close(window))
                    std::fputs("quit-when-shown: not painted within 2 s, closed by the fallback\n",
                               stderr);
            });
        return false;
    }

private:
    // True when the window was open and is now closed.
    static bool close(QWidget* window) {
        if (!window || !window->isVisible())
            return false;
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
        return true;
    }
};

void print(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// The data directory of this run: --data-dir's folder (made when missing),
// otherwise the usual one. "" with `error` set when --data-dir's cannot be
// used. Needs an application object for the usual one's lookup.
QString dataDirectory(const CommandLine& command, QString* error) {
    return command.dataDir.isEmpty() ? resolveDataDirectory()
                                     : prepareDataDirectory(command.dataDir, error);
}

// The exit code of a command answered without a window (--version, --help,
// a mistake on the command line); nothing for the others.
std::optional<int> answerWithoutWindow(const CommandLine& command) {
    switch (command.action) {
    case CommandLine::Action::Version:
    case CommandLine::Action::Help:
        print(stdout, command.text);
        return 0;
    case CommandLine::Action::Error:
        print(stderr, QStringLiteral("velmora: %1\n").arg(command.text));
        return 1;
    case CommandLine::Action::Migrate:
    case CommandLine::Action::ServerInit:
    case CommandLine::Action::Upload:
    case CommandLine::Action::Run:
        break;
    }
    return std::nullopt;
}

// `velmora --migrate DIR [--to DIR]`: migrates the old program's .mdb files of
// DIR into the --to folder (default: the data directory) without any window,
// prints the report and exits non-zero when a file was refused.
int runMigration(const CommandLine& command) {
    QTextStream out(stdout);
    QString error;
    // absolute from here on, like the data directory
    const QString target = command.migrateTo.isEmpty()
                               ? dataDirectory(command, &error)
                               : prepareDataDirectory(command.migrateTo, &error);
    if (target.isEmpty()) {
        print(stderr, QStringLiteral("velmora: %1\n").arg(error));
        return 1;
    }
    return legacy::runMigrateCommand(command.migrateFrom, target, out);
}

QStringList argumentList(int argc, char* argv[]) {
    QStringList list;
    for (int k = 0; k < argc; ++k)
        list << QString::fromLocal8Bit(argv[k]);
    return list;
}

} // namespace

int runApplication(int argc, char* argv[]) {
    // --version, --help and a mistake are answered without a display; Qt's
    // own options (single-dash words: -platform, -style) are left for
    // QApplication to take out first.
    {
        const QStringList arguments = argumentList(argc, argv);
        const CommandLine early = parseCommandLine(arguments);
        const QStringList options = arguments.mid(1);
        const bool qtOptions = std::any_of(options.begin(), options.end(), [](const QString& a) {
            return a.size() > 2 && a.startsWith(QLatin1Char('-')) && a[1] != QLatin1Char('-');
        });
        // a mistake may be one of Qt's options, told only once Qt took its own
        if (early.action != CommandLine::Action::Error || !qtOptions) {
            if (const auto code = answerWithoutWindow(early))
                return *code;
        }
        if (early.action == CommandLine::Action::Migrate && !qtOptions) {
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
            return runMigration(early);
        }
        if ((early.action == CommandLine::Action::ServerInit ||
             early.action == CommandLine::Action::Upload) &&
            !qtOptions) {
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
            QString error;
            const QString dir = dataDirectory(early, &error);
            if (dir.isEmpty()) {
                print(stderr, QStringLiteral("velmora: %1\n").arg(error));
                return 1;
            }
            return early.action == CommandLine::Action::Upload ? runUpload(dir, early.uploadFile)
                                                               : runServerInit(dir);
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.velmora.Velmora"));
    QIcon icon;
    for (const char* size : {"32", "256"})
        icon.addFile(QStringLiteral(":/icons/velmora-%1.png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(icon);
    // Qt's own options (-platform, -style, ...) are gone from the list now
    const CommandLine command = parseCommandLine(QApplication::arguments());
    if (const auto code = answerWithoutWindow(command))
        return *code;
    if (command.action == CommandLine::Action::Migrate) // with Qt's own options given too
        return runMigration(command);

    QuitWhenShown quitWhenShown;
    if (command.quitWhenShown)
        app.installEventFilter(&quitWhenShown);
    Skin::installFontSubstitutes();
    Skin::installQtTranslations(app);
    QtDialogs dialogs;

    // The state lives for the whole run; everything it holds is released when
    // it goes out of scope after the message loop (the exit clean-up).
    AppState state;
    QString error;
    state.programDirectory = dataDirectory(command, &error);
    if (state.programDirectory.isEmpty()) {
        print(stderr, QStringLiteral("velmora: %1\n").arg(error));
        dialogs.message(nullptr, error);
        return 1;
    }
    state.skinEngineModule = Skin::load();
    SystemClock clock;
    QtFileOpener opener;

    // old .mdb files beside the program are offered for migration first, so
    // their users log in (no first administrator is asked for then)
    MigrationDialog::offerAtStartup(state, dialogs);

    auto mainWindow = std::make_unique<MainWindow>(state, dialogs, clock);
    mainWindow->setFileOpener(opener);
    if (!mainWindow->start())
        return 0; // login abandoned: the main window is never shown
    app.exec();
    mainWindow.reset(); // its destruction empties the report's scratch rows
    return 0;
}

} // namespace velmora
