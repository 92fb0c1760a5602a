#pragma once

// The Start-menu shortcut of the program. The toast facility shows the notifications of a program
// that was not installed as a package only when a shortcut in the Start menu starts that program
// and carries the app user-model id the program gives its process; setting the id alone is not
// enough. Pure Win32, standard types only (the notification service is the Qt side).

#include <optional>
#include <string>
#include <vector>

namespace toast_shortcut {

// The id of the program's process and of its toasts.
inline constexpr wchar_t kAppUserModelId[] = L"Velkaro";
// The shortcut's file in the current user's Start-menu Programs folder.
inline constexpr wchar_t kShortcutFile[] = L"Velkaro.lnk";

struct Shortcut {
    std::wstring target;          // the program it starts; empty when the link names none we can read
    std::wstring workingFolder;   // empty when it names none
    std::wstring appUserModelId;  // empty when it carries none
};

// The link file's contents in the shell link format: starts `program` (an absolute path) in its
// folder and carries `appUserModelId`.
std::vector<unsigned char> shortcutBytes(const std::wstring& program, const std::wstring& appUserModelId);

// What the link file at `path` says; nothing when there is no file or it is not a shell link.
std::optional<Shortcut> readShortcut(const std::wstring& path);
// The same for a link file's bytes. Reads only inside them, whatever their sizes and offsets say.
std::optional<Shortcut> parseShortcut(const std::vector<unsigned char>& bytes);

enum class Outcome { AlreadyRight, Written, Failed };

// Makes the link at `path` start `program` and carry `appUserModelId`. A link that already does is
// left alone, not even rewritten; anything else at `path` is replaced whole.
Outcome ensureShortcut(const std::wstring& path, const std::wstring& program, const std::wstring& appUserModelId);

// The current user's Start-menu Programs folder, with a trailing backslash; empty when unknown.
std::wstring programsFolder();

// The running program's own: <Programs>\Velkaro.lnk, starting this process's executable, with
// kAppUserModelId.
Outcome ensureForThisProgram();

}  // namespace toast_shortcut
