#include "TelephoneGateway.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "netutils/AvsMessages.h"
#include "platform/win/Text.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsStreams.h"
#include "runtime/Log.h"

#include <cmath>
#include <fstream>
#include <utility>
#include <vector>

#define GATEWAY_LOG(level) LOG_SITE_NAMED("avss", u"TelephoneGateway", level)

// A telephone line as its session sees it: a SIP member that sends audio and hears nothing back.
class CTelephoneGateway::CPhoneLine final : public CUserBase {
public:
    CPhoneLine(const std::u16string& userId, const CUserBase& caller)
        : CUserBase(CAvsGroup::kClientTypeSip, userId, caller.GetGroupId(), userId, caller.GetActiveAudioCodec())
    {
    }
    // Enters the caller's session with its audio on.
    void Join()
    {
        JoinGroup(0);
        onAudioOutOn();
    }
};

CTelephoneGateway::CTelephoneGateway(std::string toneLog) : m_toneLog(std::move(toneLog)) {}

CTelephoneGateway::~CTelephoneGateway()
{
    std::map<DWORD, Line> lines;
    {
        std::lock_guard g(m_lock);
        lines.swap(m_lines);
    }
    for (auto& [id, line] : lines)
        line.user->onLogout();
}

size_t CTelephoneGateway::LineCount() const
{
    std::lock_guard g(m_lock);
    return m_lines.size();
}

void CTelephoneGateway::OnPhoneMsg(CObjPtr<CUserBase> caller, CObjPtr<CAvsMsg> message)
{
    if (!caller || !message)
        return;
    try {
        switch (message->GetType()) {
        case AVSMSGID_PHONE_MAKE_CALL:
            MakeCall(caller, static_cast<CAvsMsg_PHONE_MAKE_CALL*>(message.Get())->m_strNumber);
            break;
        case AVSMSGID_PHONE_DROP_CALL:
            EndLine(caller, static_cast<CAvsMsg_PHONE_DROP_CALL*>(message.Get())->m_dwValue);
            break;
        case AVSMSGID_PHONE_PLAY_DTMF: {
            auto* m = static_cast<CAvsMsg_PHONE_PLAY_DTMF*>(message.Get());
            WriteTones(caller, m->m_dwValue, m->m_strText);
            break;
        }
        default: // the gateway's own messages, coming back: nothing to do
            break;
        }
    } catch (...) {
        LogWrite(GATEWAY_LOG(LOG_EXCEPTION), u"Unknown exception in %s", u"CTelephoneGateway::OnPhoneMsg");
    }
}

void CTelephoneGateway::MakeCall(const CObjPtr<CUserBase>& caller, const std::u16string& number)
{
    const auto answer = [&](DWORD lineId, DWORD code) {
        CObjPtr<CAvsMsg_PHONE_MAKE_CALL_RES> res = new CAvsMsg_PHONE_MAKE_CALL_RES;
        res->m_strText = number;
        res->m_dwValue = lineId;
        res->m_dwValue2 = code;
        caller->SendMsg(CObjPtr<CAvsMsg>(res.Get()));
    };
    std::unique_ptr<CAudioEncoder> encoder(CreateAudioEncoder(int(caller->GetActiveAudioCodec())));
    size_t held = 0;
    unsigned made = 0;
    {
        std::lock_guard g(m_lock);
        for (const auto& [id, line] : m_lines)
            held += line.caller.Get() == caller.Get();
        made = ++m_made;
    }
    if (held >= kLinesPerCaller || !encoder || number.empty()) {
        LogWrite(GATEWAY_LOG(LOG_INFO), u"CTelephoneGateway::MakeCall() - refused [%s] of [%s]", number.c_str(),
                 caller->GetUserId().c_str());
        answer(0, kBusyHere);
        return;
    }
    CObjPtr<CPhoneLine> user = new CPhoneLine(u"tel" + win::Utf8ToUtf16(std::to_string(made)) + u":" + number, *caller);
    const DWORD lineId = user->GetClientId();
    user->Join();
    {
        std::lock_guard g(m_lock);
        Line& line = m_lines[lineId];
        line.user = user;
        line.caller = caller;
        line.encoder = std::move(encoder);
    }
    LogWrite(GATEWAY_LOG(LOG_INFO), u"CTelephoneGateway::MakeCall() - line %u to [%s] for [%s]", unsigned(lineId),
             number.c_str(), caller->GetUserId().c_str());
    answer(lineId, kTrying);
    answer(lineId, kOk);
    CObjPtr<CAvsMsg_PHONE_CLIENT_UP> up = new CAvsMsg_PHONE_CLIENT_UP;
    up->m_dwValue = lineId;
    up->m_strText = number;
    caller->SendMsg(CObjPtr<CAvsMsg>(up.Get()));
}

bool CTelephoneGateway::EndLine(const CObjPtr<CUserBase>& caller, DWORD lineId)
{
    CObjPtr<CPhoneLine> user;
    {
        std::lock_guard g(m_lock);
        const auto it = m_lines.find(lineId);
        if (it == m_lines.end() || it->second.caller.Get() != caller.Get())
            return false;
        user = it->second.user;
        m_lines.erase(it);
    }
    user->onLogout();
    CObjPtr<CAvsMsg_PHONE_CLIENT_DOWN> down = new CAvsMsg_PHONE_CLIENT_DOWN;
    down->m_dwValue = lineId;
    caller->SendMsg(CObjPtr<CAvsMsg>(down.Get()));
    LogWrite(GATEWAY_LOG(LOG_INFO), u"CTelephoneGateway::EndLine() - line %u ended", unsigned(lineId));
    return true;
}

void CTelephoneGateway::OnCallerLeft(CObjPtr<CUserBase> caller)
{
    if (!caller)
        return;
    std::vector<DWORD> ids;
    {
        std::lock_guard g(m_lock);
        for (const auto& [id, line] : m_lines)
            if (line.caller.Get() == caller.Get())
                ids.push_back(id);
    }
    for (DWORD id : ids)
        EndLine(caller, id);
}

void CTelephoneGateway::WriteTones(const CObjPtr<CUserBase>& caller, DWORD lineId, const std::u16string& digits)
{
    // Only the dial-pad's characters, and only on a line of the caller's.
    const bool pad = !digits.empty() && digits.size() <= 32 &&
                     digits.find_first_not_of(u"0123456789*#ABCD") == std::u16string::npos;
    {
        std::lock_guard g(m_lock);
        const auto it = m_lines.find(lineId);
        if (!pad || it == m_lines.end() || it->second.caller.Get() != caller.Get())
            return;
    }
    std::ofstream log(m_toneLog, std::ios::app);
    log << lineId << ' ' << win::Utf16ToUtf8(digits) << '\n';
}

void CTelephoneGateway::SendTones()
{
    // Coded under the lock, handed to the sessions after it: a session's locks are never taken
    // while the gateway's is held.
    std::vector<std::pair<CObjPtr<InputAudioStream>, CObjPtr<CAvsMsg_AUDIO_STREAM>>> frames;
    {
        std::lock_guard g(m_lock);
        for (auto& [id, line] : m_lines) {
            CObjPtr<InputAudioStream> stream = line.user->GetInputAudioStream();
            if (!stream)
                continue;
            CAudioEncoder& encoder = *line.encoder;
            const int rate = encoder.SamplesPerMs() * 1000;
            std::vector<float> pcm(size_t(encoder.SamplesPerFrame()));
            std::vector<BYTE> coded(size_t(encoder.CodedBytesPerFrame()));
            for (int ms = 0; ms < kTickMs; ms += encoder.FrameDuration()) {
                for (float& x : pcm)
                    x = float(8000 * std::sin(2 * M_PI * kToneHz * double(line.sample++) / rate));
                int kind = 0;
                if (!encoder.Encode(pcm.data(), coded.data(), &kind))
                    break;
                CObjPtr<CAvsMsg_AUDIO_STREAM> m = new CAvsMsg_AUDIO_STREAM;
                m->m_wStreamId = line.user->GetStreamId();
                m->m_bCodecId = BYTE(encoder.CodecType());
                m->m_dwTimestamp = line.time;
                m->m_bFrameFlags = 1;
                m->m_payload.Write(coded.data(), DWORD(coded.size()));
                line.time += DWORD(encoder.FrameDuration());
                frames.emplace_back(stream, m);
            }
        }
    }
    for (auto& [stream, frame] : frames)
        stream->OnAudioReceived(frame);
}
