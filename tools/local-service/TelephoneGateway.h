// The local service's telephone gateway: it takes the calls to telephone numbers that the users of
// its relay server place. A call is answered at once (MAKE_CALL_RES "trying" with the line's id, then
// "OK", then PHONE_CLIENT_UP with the number); the line joins the caller's session as a SIP member
// that plays a 1 kHz tone in the session's codec; each dial-pad tone the caller sends is written to
// the tone log as "<line id> <digits>"; the caller's drop, or its leaving, ends the line with
// PHONE_CLIENT_DOWN.
#pragma once

#include "relayserver/TelephoneLines.h"
#include "relayserver/UserBase.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class CAudioEncoder;

class CTelephoneGateway final : public ITelephoneLines {
public:
    static constexpr double kToneHz = 1000;
    static constexpr int kTickMs = 20;
    // The MAKE_CALL_RES codes a line goes through.
    static constexpr DWORD kTrying = 100, kOk = 200;
    // Lines one caller may hold at once; a call beyond them is refused (MAKE_CALL_RES 486, busy).
    static constexpr size_t kLinesPerCaller = 4;
    static constexpr DWORD kBusyHere = 486;

    // `toneLog`: the file the dial-pad tones are appended to.
    explicit CTelephoneGateway(std::string toneLog);
    // Every line still up ends.
    ~CTelephoneGateway() override;

    void OnPhoneMsg(CObjPtr<CUserBase> caller, CObjPtr<CAvsMsg> message) override;
    void OnCallerLeft(CObjPtr<CUserBase> caller) override;

    // The next kTickMs of every line's tone, into its session (the program calls it every kTickMs).
    void SendTones();
    size_t LineCount() const;

private:
    class CPhoneLine;
    struct Line {
        CObjPtr<CPhoneLine> user;
        CObjPtr<CUserBase> caller;
        std::unique_ptr<CAudioEncoder> encoder;
        uint64_t sample = 0;
        DWORD time = 0;
    };
    void MakeCall(const CObjPtr<CUserBase>& caller, const std::u16string& number);
    // Takes the line out (when it is the caller's) and ends it; false for no such line.
    bool EndLine(const CObjPtr<CUserBase>& caller, DWORD lineId);
    void WriteTones(const CObjPtr<CUserBase>& caller, DWORD lineId, const std::u16string& digits);

    const std::string m_toneLog;
    mutable std::mutex m_lock;
    std::map<DWORD, Line> m_lines; // by line id
    unsigned m_made = 0;
};
