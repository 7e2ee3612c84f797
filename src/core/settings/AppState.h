#pragma once

#include "core/db/LedgerColumns.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>

namespace velmora {

// The process-wide state: one instance for the whole run, never persisted,
// used on the user-interface thread (only scratchTableCleared is touched by
// the report worker). Arrays are indexed from 1 like the grid columns they
// describe; element 0 is unused.
struct AppState {
    // Directory of the database files, config.ini and templates.
    QString programDirectory;

    std::atomic_bool scratchTableCleared{false};

    QString databasePath;
    QString ledgerQuery;
    QString ledgerSortColumn;
    QString ledgerSortOrder;
    std::array<int, LedgerColumns::kStateSlots> ledgerHiddenColumns{};
    float ledgerUsableWidth = 0.0f;
    std::array<float, LedgerColumns::kStateSlots> ledgerColumnFractions{};

    // The skin: the style sheet text loaded at start-up, empty when none.
    QString skinEngineModule;

    bool allocationWindowOpen = false;
    QString detailsQuery;
    QString detailsIndicatorFilter;
    QString detailsSortColumn;
    QString detailsSortOrder;
    // the allocation list's columns 1 to 15 as clerks have known them (the
    // hide-column items still set flags of columns it no longer shows)
    std::array<float, 16> detailsColumnFractions{};
    std::array<int, 16> detailsHiddenColumns{};

    QStringList userNames;
    QString currentRole;
    bool entryWindowOpen = false;
    QString currentUser;
    QString documentSerial;
    bool loginSucceeded = false;
    QString documentPrefix;
    // The serial the last composition offered: documentSerial + 1, or past it
    // when that number was already used in the ledger. A committed new
    // allocation stores it as the counter.
    QString documentOffered;
    QString importFilePath;
    QString importSheetName;
    int importCursor = 0;

    // Whether files can be made in programDirectory (checked at start-up).
    bool dataDirectoryWritable = true;
    // The ledger is open for reading only; readOnlyReason says why, for the
    // message of a write command reached any way.
    bool readOnly = false;
    QString readOnlyReason;

    // Paths in the program directory.
    QString filePath(const QString& name) const;
    QString userStorePath() const { return filePath(QStringLiteral("data.db")); }
    QString configPath() const { return filePath(QStringLiteral("config.ini")); }
    // What Connection::open takes for the user store of the ledger logged
    // in to: the server's for a server ledger, else userStorePath().
    QString userStoreSource() const;

    bool isAdministrator() const { return currentRole == QStringLiteral("管理员"); }
};

} // namespace velmora
