#include "model/FormatFileSize.h"

#include "model/MsgCatalog.h"
#include "platform/win/Format.h"

namespace {

constexpr ULONGLONG kKB = 1024;
constexpr ULONGLONG kMB = kKB * 1024;
constexpr ULONGLONG kGB = kMB * 1024;

std::u16string WithTenths(ULONGLONG size, ULONGLONG unit, const WCHAR* unitText)
{
    const ULONGLONG tenths = (size % unit) * 10 / unit;
    return win::FormatW(u"%I64u.%01u", size / unit, static_cast<unsigned>(tenths)) + i18n::MsgCatalog::GetText(unitText);
}

} // namespace

std::u16string FormatFileSize(ULONGLONG size)
{
    if (size < kKB)
        return win::FormatW(u"%I64u", size) + i18n::MsgCatalog::GetText(u" B");
    if (size < kMB)
        return win::FormatW(u"%I64u", (size + kKB / 2) / kKB) + i18n::MsgCatalog::GetText(u" KB");
    if (size < kGB)
        return WithTenths(size, kMB, u" MB");
    return WithTenths(size, kGB, u" GB");
}
