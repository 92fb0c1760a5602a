/*
 * Holds the shell's pane index and navigator handles, and opens a voice room by selecting pane 2,
 * then pushing the room's screen if the tools navigator exists.
 */
#include "screens/desktop/desktop_nav.h"

#include <QEvent>
#include <cmath>
#include <optional>

#include "screens/voice/voice_room_screen.h"
#include "widgets/navigator.h"

IntNotifier kDesktopNav;
NavigatorKey kGroupNav;
NavigatorKey kToolsNav;

void IntNotifier::setValue(int value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value);
}

void goToVoiceRoom(const QString& communitySlug) {
    kDesktopNav.setValue(2);
    if (Navigator* nav = kToolsNav.currentState()) {
        nav->push(new VoiceRoomScreen(communitySlug, std::nullopt, false));
    }
}
