#include "model/UDMgr.h"

#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/HistFormat.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <bit>

#define UD_LOG(...) LogWrite(LOG_SITE_NAMED("hist", u"UDMgr", LOG_INFO), __VA_ARGS__)

namespace {

// Tags by position (1-based); positions 8 and 9 are only ever read.
constexpr DWORD kTags[18] = {0,     0x401, 0x402,   0x401,   0x401,   0x402, 0x401,   0x401,   0x408,
                             0x409, 0x40A, 0x2000B, 0x2000C, 0x2000D, 0x40E, 0x40F, 0x20010, 0x20011};

// Walks the positions: a tag that does not match its position is kept for the next one.
class CPositions {
public:
    explicit CPositions(SYSUtils::IStreamSeq* stream) : m_reader(stream) {}
    // False once the stream has ended before position `pos`' tag.
    bool At(int pos, bool& matched)
    {
        if (!m_haveTag) {
            if (!m_reader.NextTag(m_tag))
                return false;
            m_haveTag = true;
        }
        matched = m_tag == kTags[pos];
        if (matched)
            m_haveTag = false;
        return true;
    }
    hist::CHistReader& Reader() { return m_reader; }

private:
    hist::CHistReader m_reader;
    DWORD m_tag = 0;
    bool m_haveTag = false;
};

} // namespace

void CUDMgr::Load(SYSUtils::IStreamSeq* stream)
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    CPositions pos(stream);
    hist::CHistReader& r = pos.Reader();
    bool ok = false;
    auto u32 = [&](int p, DWORD def, bool& more) {
        more = pos.At(p, ok);
        return more && ok ? r.ReadU32() : def;
    };
    bool more = true;
    DWORD v = u32(1, static_cast<DWORD>(-1), more);
    if (!more)
        return;
    me->m_nLastMarketingPopup = static_cast<int32_t>(v);
    v = u32(2, 0, more);
    if (!more)
        return;
    me->m_dwCallTimeMs = v;
    UD_LOG(u"===> AFTER LOADING FROM UD FILE THE VALUE OF BALANCE IS : %ld", static_cast<long>(v));
    v = u32(3, 0, more);
    if (!more)
        return;
    me->m_dwLoginCount = v;
    UD_LOG(u"===> AFTER LOADING FROM UD FILE THE VALUE OF LOGIN NUMBER IS : %ld", static_cast<long>(v));
    v = u32(4, 0, more);
    if (!more)
        return;
    me->m_dwStatsSent = v;
    UD_LOG(u"===> AFTER LOADING FROM UD FILE THE VALUE OF ALREADY SEND STATS IS : %ld", static_cast<long>(v));
    v = u32(5, 0, more);
    if (!more)
        return;
    me->m_fCallCharge = std::bit_cast<float>(v);
    UD_LOG(u"%f", static_cast<double>(me->m_fCallCharge));
    for (int p = 6; p <= 7; ++p) {
        u32(p, 0, more);
        if (!more)
            return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    if (!pos.At(8, ok))
        return;
    const int version = ok ? static_cast<int>(r.ReadU32()) : -1;
    if (host)
        host->SetWelcomePopupVersion(version);
    if (ok) {
        const DWORD optOut = u32(9, 1, more);
        if (!more)
            return;
        if (host)
            host->SetUserHasChosenNotToSeeWelcomePopup(optOut == 1);
    }
    CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return;
    for (int p = 10; p <= 14; ++p) {
        if (!pos.At(p, ok))
            return;
        if (ok)
            r.SkipValue(kTags[p]);
    }
    v = u32(15, 0, more);
    if (!more)
        return;
    params->m_bUserShowsBuddy = static_cast<int32_t>(v);
    for (int p = 16; p <= 17; ++p) {
        if (!pos.At(p, ok))
            return;
        (p == 16 ? params->m_YouTube.m_sUser : params->m_YouTube.m_sPassword) = ok ? r.ReadString() : u"";
    }
}

void CUDMgr::Save(SYSUtils::IStreamSeq* stream)
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    hist::WriteHistoryU32(stream, kTags[1], static_cast<DWORD>(me->m_nLastMarketingPopup));
    hist::WriteHistoryU32(stream, kTags[2], me->m_dwCallTimeMs);
    hist::WriteHistoryU32(stream, kTags[3], me->m_dwLoginCount);
    hist::WriteHistoryU32(stream, kTags[4], me->m_dwStatsSent);
    hist::WriteHistoryU32(stream, kTags[5], std::bit_cast<DWORD>(me->m_fCallCharge));
    hist::WriteHistoryU32(stream, kTags[6], 1);
    hist::WriteHistoryU32(stream, kTags[7], 1);
    CGlobalParams* params = CGlobalParams::PeekInstance();
    if (!params)
        return;
    hist::WriteHistoryU32(stream, kTags[10], 1);
    for (int p = 11; p <= 13; ++p)
        hist::WriteHistoryString(stream, kTags[p], u"");
    hist::WriteHistoryU32(stream, kTags[14], 1);
    hist::WriteHistoryU32(stream, kTags[15], static_cast<DWORD>(params->m_bUserShowsBuddy));
    hist::WriteHistoryString(stream, kTags[16], params->m_YouTube.m_sUser);
    hist::WriteHistoryString(stream, kTags[17], params->m_YouTube.m_sPassword);
}

void CUDMgr::LoadForUser(const std::u16string& userName)
{
    try {
        const std::u16string path = userName.empty() ? std::u16string() : hist::GetUserHistoryFilePath(userName, hist::kHistUD);
        if (path.empty())
            return;
        CObjPtr<CGUIUser> me = GetSignedInUser();
        me->m_dwCallTimeMs = 0;
        me->m_fCallCharge = 0;
        CUDMgr loader;
        hist::LoadHistoryFile(path, loader);
    } catch (...) {
    }
}

void CUDMgr::SaveForUser(const std::u16string& userName)
{
    try {
        const std::u16string path = userName.empty() ? std::u16string() : hist::GetUserHistoryFilePath(userName, hist::kHistUD);
        if (path.empty())
            return;
        CUDMgr loader;
        hist::SaveHistoryFile(path, loader);
    } catch (...) {
    }
}
