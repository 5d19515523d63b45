#include "guiutils/ComboBoxPhoneNumbers.h"

#include "model/MsgCatalog.h"
#include "model/VCard.h"

std::u16string GetPhoneKindName(int kind)
{
    switch (kind) {
    case PHONE_MOBILE:
        return i18n::Locale::Translate(u"Mobile");
    case PHONE_HOME:
        return i18n::Locale::Translate(u"Home");
    case PHONE_OFFICE:
        return i18n::Locale::Translate(u"Office");
    default:
        return {};
    }
}
