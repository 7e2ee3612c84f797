#include "core/settings/Settings.h"

#include "core/settings/AppState.h"
#include "core/settings/IniFile.h"

namespace velmora::Settings {

QString fileProblem(const AppState& state) {
    return IniFile::problem(state.configPath());
}

QString lastDatabase(const AppState& state) {
    return IniFile::read(state.configPath(), QStringLiteral("数据库"), QStringLiteral("文件名"));
}

bool setLastDatabase(const AppState& state, const QString& fileName) {
    return IniFile::write(state.configPath(), QStringLiteral("数据库"), QStringLiteral("文件名"),
                          fileName);
}

QString resetPassword(const AppState& state) {
    const QString v =
        IniFile::read(state.configPath(), QStringLiteral("用户"), QStringLiteral("重置密码"));
    return v.isEmpty() ? QStringLiteral("586") : v;
}

} // namespace velmora::Settings
