#pragma once

// The Windows program's own top-level window (entry.h's hostWindow()), for the desktop service:
// on Windows the app's view is a child of that window, so hiding to the tray, showing, the minimum
// size and the remembered bounds act on it. Handles travel as integers, so this header needs
// neither Qt nor windows.h. Elsewhere there is no such window and these do nothing.

#include <cstdint>
#include <functional>
#include <optional>

namespace host_window {

// The window messages the desktop service takes from the program's window.
inline constexpr std::uint32_t kMove = 0x0003;           // WM_MOVE
inline constexpr std::uint32_t kSize = 0x0005;           // WM_SIZE
inline constexpr std::uint32_t kClose = 0x0010;          // WM_CLOSE
inline constexpr std::uint32_t kGetMinMaxInfo = 0x0024;  // WM_GETMINMAXINFO

// The outer rectangle in physical pixels of the virtual screen.
struct Bounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

void show(std::uintptr_t window);
void hide(std::uintptr_t window);
void minimise(std::uintptr_t window);
bool isVisible(std::uintptr_t window);
bool isMinimised(std::uintptr_t window);
std::optional<Bounds> bounds(std::uintptr_t window);
void setBounds(std::uintptr_t window, Bounds b);
// The window's DPI (96 at 100 %).
unsigned dpi(std::uintptr_t window);
// Sees the window's messages before the program's own handler: a true return with `result` set
// answers the message, false leaves it to the program. One window at a time; an empty function
// stops watching and gives the window its own handler back.
using Watcher =
    std::function<bool(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam, std::intptr_t* result)>;
void watch(std::uintptr_t window, Watcher watcher);

// Answers WM_GETMINMAXINFO (`lparam`) with a minimum of `width` x `height` logical pixels.
void setMinimumTrackSize(std::intptr_t lparam, int width, int height, unsigned dpi);

}  // namespace host_window
