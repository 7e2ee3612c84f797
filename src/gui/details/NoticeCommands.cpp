#include "gui/details/NoticeCommands.h"

namespace velmora::NoticeCommands {

namespace {

// How the window shows each notice of the registry, by its key.
struct Presentation {
    const char* key;
    const char16_t* name;
    const char* buttonName;
    QRect button;
};

const Presentation kPresentations[] = {
    {"indicator", u"指标通知单", "按钮5", QRect(832, 17, 56, 48)},
    {"supplement", u"预算追加通知书", "按钮1", QRect(896, 16, 72, 48)},
    {"posting", u"入账通知单", "按钮3", QRect(976, 16, 56, 48)},
};

} // namespace

std::vector<NoticeCommand> builtIn() {
    std::vector<NoticeCommand> out;
    for (const Notices::NoticeDefinition& notice : Notices::registry()) {
        for (const Presentation& p : kPresentations) {
            if (notice.key != QLatin1String(p.key))
                continue;
            out.push_back(
                {notice, QString::fromUtf16(p.name), QString::fromUtf8(p.buttonName), p.button});
        }
    }
    return out;
}

} // namespace velmora::NoticeCommands
