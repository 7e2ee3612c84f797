#pragma once

#include <QString>

namespace velmora {

struct AppState;

// The program's settings in config.ini.
namespace Settings {

// section "数据库", key "文件名": the ledger chosen at the last login
QString lastDatabase(const AppState& state);
bool setLastDatabase(const AppState& state, const QString& fileName);

// section "用户", key "重置密码": the password a reset gives; "586" when unset
QString resetPassword(const AppState& state);

} // namespace Settings

} // namespace velmora
