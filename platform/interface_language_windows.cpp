#include "platform/interface_language.hpp"

#include <windows.h>

namespace platform {

LanguageId user_default_ui_language()
{
    return ::GetUserDefaultUILanguage();
}

} // namespace platform
