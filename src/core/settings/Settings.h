#pragma once

#include <QString>

namespace velmora {

struct AppState;

// The program's settings in config.ini.
namespace Settings {

// Why config.ini is not read (over 1 MB, say), as a message to show once;
// "" when it is missing or read. While it stands the settings are the
// defaults and no setting is written: the file is left as it is.
QString fileProblem(const AppState& state);

// section "数据库", key "文件名": the ledger chosen at the last login
QString lastDatabase(const AppState& state);
bool setLastDatabase(const AppState& state, const QString& fileName);

// section "用户", key "重置密码": the password a reset gives; "586" when unset
QString resetPassword(const AppState& state);

} // namespace Settings

} // namespace velmora
