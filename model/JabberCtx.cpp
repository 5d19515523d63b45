#include "model/JabberCtx.h"

#include "model/GlobalParams.h"

void MarkVCardRequestQueued(CVCard& card) { card.m_dwVCardRequestState = kVCardRequestQueued; }

bool VCardNeedsRefetch(const CVCard& user, int32_t revision)
{
    return user.m_nNeededRevision != -1 && user.m_nNeededRevision != revision;
}

bool ApplyPrivateStoragePrivacyFlags(std::u16string_view flagsText, CGlobalParams& params)
{
    if (flagsText.empty() || flagsText.size() > 10)
        return false;
    uint64_t value = 0;
    for (char16_t c : flagsText) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    if (value == 0 || value > 0xFFFFFFFFull)
        return false; // 0 is what an empty store answers: the flags the client has stay
    params.m_nPrivacyFlags = static_cast<uint32_t>(value);
    return true;
}
