#pragma once

#include <QString>
#include <QtGlobal>

// Parts that pull in large libraries (the voice engine with GStreamer, the sound player with the
// sound server's client, the update package reader with libarchive) are modules of their own next
// to the app library, loaded the first time they are needed: the window opens without them and an
// idle program never maps them.
namespace optional_module {

// The entry `symbol` of module `name` ("velkaro_voice": libvelkaro_voice.so / velkaro_voice.dll),
// loaded on the first call and kept for the life of the program. Null when the module or the entry
// is missing; `error` (may be null) then says why.
QFunctionPointer resolve(const char* name, const char* symbol, QString* error = nullptr);

// The folder the modules are looked for in: the app library's own.
QString folder();

}  // namespace optional_module
