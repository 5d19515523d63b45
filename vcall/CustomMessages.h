// In-call custom messages: short colon-separated texts that the clients of a running call send one
// another through the relay session. Each type is a class that writes its text with Serialize and
// reads it back with Parse; CreateCustomMessage rebuilds a received text.
#pragma once

#include "platform/win/WinTypes.h"
#include "vcall/VCUserStatus.h"

#include <memory>
#include <string>
#include <string_view>

class ICustomMessage {
public:
    virtual ~ICustomMessage() = default;
    virtual BYTE GetType() const = 0;
    virtual DWORD GetSequence() const = 0;
    virtual DWORD GetSender() const = 0;
    virtual std::u16string Serialize() const = 0;
    // Reads the message from a wide text; position is a character index in and out (-1 once the
    // text has been read to its end).
    virtual bool Parse(std::u16string_view text, int& position) = 0;
};

// The header every type shares: type, sequence number, sender's relay id.
class CM_Base : public ICustomMessage {
public:
    BYTE GetType() const override { return m_Type; }
    DWORD GetSequence() const override { return m_Sequence; }
    DWORD GetSender() const override { return m_Sender; }
    std::u16string Serialize() const override;
    bool Parse(std::u16string_view text, int& position) override;

    // The next number of the process-wide sequence shared by every message built for sending.
    static DWORD NextSequence();

protected:
    // For a received message: every field zero until Parse.
    explicit CM_Base(BYTE type) : m_Type(type) {}
    // For a message to send: takes the next sequence number.
    CM_Base(BYTE type, DWORD sender) : m_Type(type), m_Sequence(NextSequence()), m_Sender(sender) {}

    BYTE m_Type = 0;
    DWORD m_Sequence = 0;
    DWORD m_Sender = 0;
};

class CM_Status : public CM_Base {
public:
    CM_Status() : CM_Base(1), m_pStatus(std::make_unique<CVCUserStatus>()) {}
    explicit CM_Status(DWORD sender) : CM_Base(1, sender), m_pStatus(std::make_unique<CVCUserStatus>()) {}
    std::u16string Serialize() const override;
    bool Parse(std::u16string_view text, int& position) override;
    CVCUserStatus& Status() { return *m_pStatus; }
    const CVCUserStatus& Status() const { return *m_pStatus; }

private:
    std::unique_ptr<CVCUserStatus> m_pStatus;
};

class CM_ReceiveError : public CM_Base {
public:
    CM_ReceiveError() : CM_Base(2) {}
    CM_ReceiveError(DWORD sender, bool critical) : CM_Base(2, sender), m_bCritical(critical) {}
    std::u16string Serialize() const override;
    bool Parse(std::u16string_view text, int& position) override;
    bool IsCritical() const { return m_bCritical; }

private:
    bool m_bCritical = false;
};

class CM_BandwidthChanged : public CM_Base {
public:
    CM_BandwidthChanged() : CM_Base(3) {}
    CM_BandwidthChanged(DWORD sender, DWORD bandwidth) : CM_Base(3, sender), m_nBandwidth(bandwidth) {}
    std::u16string Serialize() const override;
    bool Parse(std::u16string_view text, int& position) override;
    DWORD GetBandwidth() const { return m_nBandwidth; }

private:
    DWORD m_nBandwidth = 0;
};

class CM_QueryStatus : public CM_Base {
public:
    CM_QueryStatus() : CM_Base(4) {}
    explicit CM_QueryStatus(DWORD sender) : CM_Base(4, sender) {}
};

class CM_QueryAllowConnect : public CM_Base {
public:
    CM_QueryAllowConnect() : CM_Base(5) {}
    CM_QueryAllowConnect(DWORD sender, BYTE value) : CM_Base(5, sender), m_Value(value) {}
    std::u16string Serialize() const override;
    bool Parse(std::u16string_view text, int& position) override;
    BYTE GetValue() const { return m_Value; }

private:
    BYTE m_Value = 0;
};

// A message whose body is one text ending at its first colon (types 6 and 10).
class CM_TextBody : public CM_Base {
public:
    std::u16string Serialize() const override;
    bool Parse(std::u16string_view text, int& position) override;

protected:
    explicit CM_TextBody(BYTE type) : CM_Base(type) {}
    CM_TextBody(BYTE type, DWORD sender, std::u16string text) : CM_Base(type, sender), m_Text(std::move(text)) {}
    std::u16string m_Text;
};

class CM_EndCall : public CM_TextBody {
public:
    CM_EndCall() : CM_TextBody(6) {}
    CM_EndCall(DWORD sender, std::u16string userId) : CM_TextBody(6, sender, std::move(userId)) {}
    const std::u16string& GetUserId() const { return m_Text; }
};

class CM_CustomEndCall : public CM_Base {
public:
    CM_CustomEndCall() : CM_Base(7) {}
    explicit CM_CustomEndCall(DWORD sender) : CM_Base(7, sender) {}
};

class CM_JabberMsg : public CM_Base {
public:
    CM_JabberMsg() : CM_Base(8) {}
    CM_JabberMsg(DWORD sender, std::u16string first, std::u16string second)
        : CM_Base(8, sender), m_First(std::move(first)), m_Second(std::move(second)) {}
    std::u16string Serialize() const override;
    bool Parse(std::u16string_view text, int& position) override;
    const std::u16string& GetFirst() const { return m_First; }
    const std::u16string& GetSecond() const { return m_Second; }

private:
    std::u16string m_First;
    std::u16string m_Second;
};

class CM_WatchTogetherCommand : public CM_Base {
public:
    enum : BYTE { kCommand = 0, kStatusRequest = 1 };
    CM_WatchTogetherCommand() : CM_Base(9) {}
    CM_WatchTogetherCommand(DWORD sender, std::u16string command, BYTE kind)
        : CM_Base(9, sender), m_Kind(kind), m_Command(std::move(command)) {}
    std::u16string Serialize() const override;
    bool Parse(std::u16string_view text, int& position) override;
    BYTE GetKind() const { return m_Kind; }
    const std::u16string& GetCommand() const { return m_Command; }

private:
    BYTE m_Kind = 0;
    std::u16string m_Command;
};

class CM_ShowVideoAdCommand : public CM_TextBody {
public:
    CM_ShowVideoAdCommand() : CM_TextBody(10) {}
    CM_ShowVideoAdCommand(DWORD sender, std::u16string campaignId)
        : CM_TextBody(10, sender, std::move(campaignId)) {}
    const std::u16string& GetCampaignId() const { return m_Text; }
};

// Rebuilds a received UTF-8 text; null when the text is not a well-formed message of a known type.
std::unique_ptr<ICustomMessage> CreateCustomMessage(std::string_view text);
