#pragma once

// The toolkit's own texts (the buttons of its standard dialogs, its context menus) in the app's
// language, Chinese. On Windows the program ships the toolkit's translation in its data folder
// (services/win_layout.h); on Linux it is the one the distribution installs beside its Qt.
namespace toolkit_language {

// Installs the translation once the application object exists; logs when it cannot be read.
void install();

}  // namespace toolkit_language
