#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// What the command line asks for.
struct CommandLine {
    enum class Action {
        Run,        // start the program
        Version,    // print `text` (the version) and end
        Help,       // print `text` (the options) and end
        Migrate,    // the migration command (--migrate DIR [--to DIR])
        ServerInit, // --server-init: prepare the office's server
        Upload,     // --upload FILE: put a ledger file on the office's server
        Error,      // print `text` (what is wrong) and end with a failure
    };
    Action action = Action::Run;
    QString dataDir;            // --data-dir DIR, "" when not given
    bool quitWhenShown = false; // --quit-when-shown: the start-up benchmark's
    QString migrateFrom;        // --migrate DIR
    QString migrateTo;          // --to DIR
    QString uploadFile;         // --upload FILE
    QString text;
};

// Reads `arguments` (the program's name first, as argv gives it). Options of
// Qt's own (-platform, -style...) are errors here unless QApplication has
// taken them out of the list first.
CommandLine parseCommandLine(const QStringList& arguments);

} // namespace velmora
