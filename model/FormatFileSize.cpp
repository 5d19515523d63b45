#include "model/FormatFileSize.h"

#include "model/MsgCatalog.h"
#include "platform/win/Format.h"

namespace {

constexpr ULONGLONG kKB = 1024;
constexpr ULONGLONG kMB = kKB * 1024;
constexpr ULONGLONG kGB = kMB * 1024;

// The number, one space and the translated unit.
std::u16string WithUnit(std::u16string number, const WCHAR* unit)
{
    return number + u" " + i18n::MsgCatalog::GetText(unit);
}

std::u16string WithTenths(ULONGLONG size, ULONGLONG unit, const WCHAR* unitText)
{
    const ULONGLONG tenths = (size % unit) * 10 / unit;
    return WithUnit(win::FormatW(u"%I64u.%01u", size / unit, static_cast<unsigned>(tenths)), unitText);
}

} // namespace

std::u16string FormatFileSize(ULONGLONG size)
{
    if (size < kKB)
        return WithUnit(win::FormatW(u"%I64u", size), u"B");
    if (size < kMB)
        return WithUnit(win::FormatW(u"%I64u", (size + kKB / 2) / kKB), u"KB");
    if (size < kGB)
        return WithTenths(size, kMB, u"MB");
    return WithTenths(size, kGB, u"GB");
}
