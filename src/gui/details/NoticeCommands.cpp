#include "gui/details/NoticeCommands.h"

namespace velmora::NoticeCommands {

namespace {

// The row of buttons in the filter panel: where it starts, the buttons'
// height, the room a caption's character takes and the gap between two.
constexpr int kLeft = 832;
constexpr int kTop = 16;
constexpr int kHeight = 48;
constexpr int kPerCharacter = 8;
constexpr int kGap = 8;

} // namespace

std::vector<NoticeCommand> laidOut(const std::vector<Notices::NoticeDefinition>& notices) {
    std::vector<NoticeCommand> out;
    int x = kLeft;
    for (const Notices::NoticeDefinition& notice : notices) {
        NoticeCommand command{notice, QRect()};
        if (!notice.buttonName.isEmpty()) {
            const int width = int(command.buttonCaption().size()) * kPerCharacter;
            command.button = QRect(x, kTop, width, kHeight);
            x += width + kGap;
        }
        out.push_back(std::move(command));
    }
    return out;
}

std::vector<NoticeCommand> builtIn() {
    return laidOut(Notices::registry());
}

} // namespace velmora::NoticeCommands
