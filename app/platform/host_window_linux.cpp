// The Linux program has no window of its own: the view is the top level (see host_window.h).
#include "platform/host_window.h"

namespace host_window {

void show(std::uintptr_t) {}
void hide(std::uintptr_t) {}
void minimise(std::uintptr_t) {}
bool isVisible(std::uintptr_t) {
    return false;
}
bool isMinimised(std::uintptr_t) {
    return false;
}
std::optional<Bounds> bounds(std::uintptr_t) {
    return std::nullopt;
}
void setBounds(std::uintptr_t, Bounds) {}
unsigned dpi(std::uintptr_t) {
    return 96;
}
void watch(std::uintptr_t, Watcher) {}
void setMinimumTrackSize(std::intptr_t, int, int, unsigned) {}

}  // namespace host_window
