#pragma once

// The parts of the program's start that need no window system: argument text, the hidden rule, the
// window's placement on a scaled monitor, the frame colour decision and the plug-in order. Both the
// Windows and the Linux program use them, so the rules cannot drift apart.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Strict UTF-16 to UTF-8: an unpaired surrogate anywhere makes the whole result empty, so a damaged
// argument reaches the app as "" in its place instead of as half a text.
std::string utf8FromUtf16(std::u16string_view text);

// The same rule for text that should already be UTF-8 (the Linux command line): the text itself when
// it is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), else "".
std::string validUtf8OrEmpty(std::string_view text);

// Started hidden: one argument is exactly "--hidden". The app decides the same way, so the window
// the program keeps hidden is the one the app knows it has to show later.
bool startedHidden(const std::vector<std::string>& args);

struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
};

inline constexpr unsigned kBaseDpi = 96;

// A logical origin and size on a monitor of `dpi`: every coordinate times dpi / 96, each product
// truncated toward zero. A dpi of 0 (no answer from the system) counts as 96.
Placement scaleToDpi(Placement logical, unsigned dpi);

// The title bar follows "AppsUseLightTheme": 0 asks for a dark frame, any other value for a light
// one; an unreadable value leaves the frame as the system draws it (nullopt).
std::optional<bool> darkFrameFor(std::optional<std::uint32_t> appsUseLightTheme);

// The native plug-ins in the order the program registers them.
inline constexpr std::array<const char*, 9> kNativePlugins = {
    "audio_player", "connectivity", "webrtc",       "notifications",  "permissions",
    "screen_info",  "tray",         "url_launcher", "window_manager",
};

}  // namespace host
