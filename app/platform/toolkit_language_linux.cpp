#include "platform/toolkit_language.h"

namespace toolkit_language {

// The desktop's Qt installs its own translations for the user's language; the app adds none.
void install() {}

}  // namespace toolkit_language
