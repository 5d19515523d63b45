#pragma once
// The text in the UI language under the short name the dialogs and controls show their texts by
// (`using i18n::Tr;` in their files): one definition for every file, so that files compiled together
// in one batch share it instead of each bringing a copy of its own.

#include "model/MsgCatalog.h"

#include <string>
#include <string_view>

namespace i18n {

inline std::u16string Tr(std::u16string_view english) { return MsgCatalog::GetText(english); }

} // namespace i18n
