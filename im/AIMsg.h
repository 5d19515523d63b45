// Application messages: the small binary messages clients send each other inside chat messages to
// signal calls and to pass service notices. One class per type id; the envelope is a 4-byte total
// length, the 2-byte type id and the type's fields, little-endian throughout.
//
// Messages are built, written, read and consumed on the GUI thread.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/Streams.h"

#include <string>

struct IAIMsg : IUnknown {
    static constexpr IID kIID = MakeGuid("8D0E2F57-6A3B-4C11-9E52-3B7A0C1D4E21");
    // The 16-bit type id.
    virtual WORD GetType() = 0;
    // Writes the type id and then the fields.
    virtual void Write(SYSUtils::IStreamSeq* stream) = 0;
};

// Type ids.
enum : WORD {
    AIMSGID_VIDEO = 1,
    AIMSGID_VIDEO_AVS_CM = 9,
    AIMSGID_VIDEO_CALL_QUERY = 10,
    AIMSGID_VIDEO_CALLEE_INFO = 11,
    AIMSGID_VIDEO_CONNECT_TO_SERVER = 12,
    AIMSGID_VIDEO_CALLEE_RESULT = 13,
    AIMSGID_VIDEO_CONNECTED = 14,
    AIMSGID_VIDEO_CALL_ANSWER = 15,
    AIMSGID_VIDEO_CANCEL = 16,
    AIMSGID_VIDEO_ENDOFCALL = 17,
    AIMSGID_VIDEO_CALL_INFO = 18,
    AIMSGID_RECORDED_VIDEO = 20,
    AIMSGID_SEND_FILES = 21,
    AIMSGID_SEND_CLIST = 23,
    AIMSGID_REQUEST_CHAT = 24,
    AIMSGID_VIDEO_CALL_QUERY_ALIEN = 26,
    AIMSGID_VIDEO_CALL_ANSWER_ALIEN = 27,
    AIMSGID_VIDEO_CALL_QUERY_ROOM = 28,
    AIMSGID_VIDEO_CALL_ANSWER_ROOM = 29,
    AIMSGID_CREDITS_REQUEST = 30,
    AIMSGID_SYSTEM_MESSAGE = 31,
    AIMSGID_AUTO_RECHARGE_UPDATE = 32,
    AIMSGID_UPDATE_SMB_CREDITS = 33,
    AIMSGID_REQUEST_SUBSCRIBTION = 34,
    AIMSGID_PARTNER_EDIT_MY_CARD = 36,
    AIMSGID_PARTNER_CHANGE_PASSWORD = 37,
    AIMSGID_BUDDY_VIDEO_MESSAGE = 39,
    AIMSGID_PHONE_BOOK_MESSAGE = 40,
    AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE = 41,
    AIMSGID_VIDEO_CANCEL_BROADCAST = 42,
    AIMSGID_USER_ENTER_HANGOUT_MODE = 43,
    AIMSGID_ROOM_URL_CHANGED = 44,
};

// Whether `type` names a message class.
bool IsValidAIMsgType(WORD type);

// Walks the fields of a message in wire order; the writer, the reader and the dumps are visitors.
class IAIMsgFieldVisitor {
public:
    virtual void Byte(BYTE& value) = 0;
    virtual void Word(WORD& value) = 0;
    virtual void Dword(DWORD& value) = 0;
    virtual void Text(std::u16string& value) = 0;
    // The optional extension: a level written only when non-zero, the three texts when the level is at
    // least 1, then the trailing byte, always written but read only after the texts.
    virtual void Extension(WORD& level, std::u16string& text1, std::u16string& text2, std::u16string& text3,
                           BYTE& trailing) = 0;

protected:
    ~IAIMsgFieldVisitor() = default;
};

// The common implementation of every message class.
class CImplAIMsg : public SYSUtils::CImplUncounted<IAIMsg> {
public:
    explicit CImplAIMsg(WORD type) : m_Type(type) {}
    CImplAIMsg(const CImplAIMsg&) = delete;
    CImplAIMsg& operator=(const CImplAIMsg&) = delete;

    WORD GetType() override { return m_Type; }
    void Write(SYSUtils::IStreamSeq* stream) override;

    // Every field of the message, in wire order.
    virtual void VisitFields(IAIMsgFieldVisitor& /*visitor*/) {}
    // Fills the fields from a body (the stream is the message's size-limited view).
    void ReadBody(SYSUtils::IStreamSizeCounter* view);

    // IUnknown, IAIMsg and the class's own interfaces.
    void* FindInterface(REFIID iid) override;

protected:
    ~CImplAIMsg() override = default;

private:
    const WORD m_Type;
};

// Base of the call-signalling messages; as a message of its own, type 1 with an empty body.
class CImplAIMsg_VIDEO : public CImplAIMsg {
public:
    static constexpr IID kIID = MakeGuid("8D0E2F57-6A3B-4C11-9E52-3B7A0C1D4E01");
    CImplAIMsg_VIDEO() : CImplAIMsg(AIMSGID_VIDEO) {}
    void* FindInterface(REFIID iid) override;

protected:
    explicit CImplAIMsg_VIDEO(WORD type) : CImplAIMsg(type) {}
};

// A concrete message class: answers its own GUID (the type id in the last byte pair) besides its bases'.
template <WORD Type, class Base>
class CAIMsgOf : public Base {
public:
    static constexpr WORD kType = Type;
    static constexpr IID kIID = [] {
        IID g = MakeGuid("8D0E2F57-6A3B-4C11-9E52-3B7A0C1D0000");
        g.Data4[6] = static_cast<BYTE>(Type >> 8);
        g.Data4[7] = static_cast<BYTE>(Type);
        return g;
    }();
    CAIMsgOf() : Base(Type) {}
    void* FindInterface(REFIID iid) override { return iid == kIID ? this : Base::FindInterface(iid); }
};

#define VELMO_AIMSG_TEXT(Name)                                                                               \
    void Set##Name(const std::u16string& value) { m_##Name = value; }                                         \
    const std::u16string& Get##Name() const { return m_##Name; }                                              \
    std::u16string m_##Name
#define VELMO_AIMSG_NUM(T, Name)                                                                             \
    void Set##Name(T value) { m_##Name = value; }                                                             \
    T Get##Name() const { return m_##Name; }                                                                  \
    T m_##Name = 0

// A message with no body.
template <WORD Type, class Base>
class CAIMsgEmpty : public CAIMsgOf<Type, Base> {
};

// A message whose body is one text.
template <WORD Type, class Base>
class CAIMsgOneText : public CAIMsgOf<Type, Base> {
public:
    VELMO_AIMSG_TEXT(Text);
    void VisitFields(IAIMsgFieldVisitor& v) override { v.Text(m_Text); }
};

class CImplAIMsg_VIDEO_AVS_CM : public CAIMsgOneText<AIMSGID_VIDEO_AVS_CM, CImplAIMsg_VIDEO> {
};

class CImplAIMsg_VIDEO_CALL_QUERY : public CAIMsgOf<AIMSGID_VIDEO_CALL_QUERY, CImplAIMsg_VIDEO> {
public:
    // Bits of the call kind.
    static constexpr BYTE kKindConference = 1;
    static constexpr BYTE kKindVideo = 2;

    VELMO_AIMSG_TEXT(ExternalAddress);
    VELMO_AIMSG_TEXT(LocalAddress);
    VELMO_AIMSG_NUM(WORD, Port1);
    VELMO_AIMSG_NUM(WORD, Port2);
    VELMO_AIMSG_TEXT(RelayServer);
    VELMO_AIMSG_TEXT(SessionId);
    VELMO_AIMSG_NUM(BYTE, CallKind);
    VELMO_AIMSG_NUM(BYTE, Join);
    VELMO_AIMSG_NUM(WORD, ExtLevel);
    VELMO_AIMSG_TEXT(DisplayName);
    VELMO_AIMSG_TEXT(CallerId);
    VELMO_AIMSG_TEXT(PictureUrl);
    // The caller's user type.
    VELMO_AIMSG_NUM(BYTE, UserType);

    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Text(m_ExternalAddress);
        v.Text(m_LocalAddress);
        v.Word(m_Port1);
        v.Word(m_Port2);
        v.Text(m_RelayServer);
        v.Text(m_SessionId);
        v.Byte(m_CallKind);
        v.Byte(m_Join);
        v.Extension(m_ExtLevel, m_DisplayName, m_CallerId, m_PictureUrl, m_UserType);
    }
};

class CImplAIMsg_VIDEO_CALLEE_INFO : public CAIMsgOf<AIMSGID_VIDEO_CALLEE_INFO, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_TEXT(ExternalAddress);
    VELMO_AIMSG_TEXT(LocalAddress);
    VELMO_AIMSG_NUM(WORD, Port1);
    VELMO_AIMSG_NUM(WORD, Port2);

    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Text(m_ExternalAddress);
        v.Text(m_LocalAddress);
        v.Word(m_Port1);
        v.Word(m_Port2);
    }
};

class CImplAIMsg_VIDEO_CONNECT_TO_SERVER : public CAIMsgOf<AIMSGID_VIDEO_CONNECT_TO_SERVER, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_NUM(BYTE, ServerKind);
    void VisitFields(IAIMsgFieldVisitor& v) override { v.Byte(m_ServerKind); }
};

class CImplAIMsg_VIDEO_CALLEE_RESULT : public CAIMsgOf<AIMSGID_VIDEO_CALLEE_RESULT, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_NUM(BYTE, ServerKind);
    // Non-zero: connected.
    VELMO_AIMSG_NUM(BYTE, Result);
    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Byte(m_ServerKind);
        v.Byte(m_Result);
    }
};

class CImplAIMsg_VIDEO_CONNECTED : public CAIMsgEmpty<AIMSGID_VIDEO_CONNECTED, CImplAIMsg_VIDEO> {
};

class CImplAIMsg_VIDEO_CALL_ANSWER : public CAIMsgOf<AIMSGID_VIDEO_CALL_ANSWER, CImplAIMsg_VIDEO> {
public:
    // 0 accept, 1 chat, 2 reject, 3 busy.
    VELMO_AIMSG_NUM(BYTE, Answer);
    VELMO_AIMSG_NUM(WORD, ExtLevel);
    VELMO_AIMSG_TEXT(DisplayName);
    VELMO_AIMSG_TEXT(AnswererId);
    VELMO_AIMSG_TEXT(PictureUrl);
    VELMO_AIMSG_NUM(BYTE, Flag);

    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Byte(m_Answer);
        v.Extension(m_ExtLevel, m_DisplayName, m_AnswererId, m_PictureUrl, m_Flag);
    }
};

class CImplAIMsg_VIDEO_CANCEL : public CAIMsgEmpty<AIMSGID_VIDEO_CANCEL, CImplAIMsg_VIDEO> {
};

class CImplAIMsg_VIDEO_ENDOFCALL : public CAIMsgEmpty<AIMSGID_VIDEO_ENDOFCALL, CImplAIMsg_VIDEO> {
};

class CImplAIMsg_VIDEO_CALL_INFO : public CAIMsgOf<AIMSGID_VIDEO_CALL_INFO, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_TEXT(From);
    VELMO_AIMSG_TEXT(To);
    VELMO_AIMSG_NUM(BYTE, Answer);
    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Text(m_From);
        v.Text(m_To);
        v.Byte(m_Answer);
    }
};

class CImplAIMsg_RECORDED_VIDEO : public CAIMsgOneText<AIMSGID_RECORDED_VIDEO, CImplAIMsg> {
};
class CImplAIMsg_SEND_FILES : public CAIMsgOneText<AIMSGID_SEND_FILES, CImplAIMsg> {
};
class CImplAIMsg_SEND_CLIST : public CAIMsgOneText<AIMSGID_SEND_CLIST, CImplAIMsg> {
};
class CImplAIMsg_REQUEST_CHAT : public CAIMsgEmpty<AIMSGID_REQUEST_CHAT, CImplAIMsg> {
};

class CImplAIMsg_VIDEO_CALL_QUERY_ALIEN : public CAIMsgOf<AIMSGID_VIDEO_CALL_QUERY_ALIEN, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_TEXT(DisplayName);
    VELMO_AIMSG_TEXT(UserId);
    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Text(m_DisplayName);
        v.Text(m_UserId);
    }
};

class CImplAIMsg_VIDEO_CALL_ANSWER_ALIEN : public CAIMsgOf<AIMSGID_VIDEO_CALL_ANSWER_ALIEN, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_TEXT(RelayServer);
    VELMO_AIMSG_TEXT(SessionId);
    VELMO_AIMSG_NUM(BYTE, Answer);
    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Text(m_RelayServer);
        v.Text(m_SessionId);
        v.Byte(m_Answer);
    }
};

// The five texts are the room's parameters in the order the main window takes them.
class CImplAIMsg_VIDEO_CALL_QUERY_ROOM : public CAIMsgOf<AIMSGID_VIDEO_CALL_QUERY_ROOM, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_TEXT(Text1);
    VELMO_AIMSG_TEXT(Text2);
    VELMO_AIMSG_TEXT(Text3);
    VELMO_AIMSG_TEXT(Text4);
    VELMO_AIMSG_TEXT(Text5);
    VELMO_AIMSG_NUM(BYTE, Flag);
    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Text(m_Text1);
        v.Text(m_Text2);
        v.Text(m_Text3);
        v.Text(m_Text4);
        v.Text(m_Text5);
        v.Byte(m_Flag);
    }
};

class CImplAIMsg_VIDEO_CALL_ANSWER_ROOM : public CAIMsgOf<AIMSGID_VIDEO_CALL_ANSWER_ROOM, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_NUM(BYTE, Answer);
    void VisitFields(IAIMsgFieldVisitor& v) override { v.Byte(m_Answer); }
};

class CImplAIMsg_CREDITS_REQUEST : public CAIMsgEmpty<AIMSGID_CREDITS_REQUEST, CImplAIMsg> {
};

class CImplAIMsg_SYSTEM_MESSAGE : public CAIMsgOf<AIMSGID_SYSTEM_MESSAGE, CImplAIMsg> {
public:
    VELMO_AIMSG_NUM(DWORD, Code);
    VELMO_AIMSG_TEXT(Message);
    void VisitFields(IAIMsgFieldVisitor& v) override
    {
        v.Dword(m_Code);
        v.Text(m_Message);
    }
};

class CImplAIMsg_AUTO_RECHARGE_UPDATE : public CAIMsgEmpty<AIMSGID_AUTO_RECHARGE_UPDATE, CImplAIMsg> {
};
class CImplAIMsg_UPDATE_SMB_CREDITS : public CAIMsgEmpty<AIMSGID_UPDATE_SMB_CREDITS, CImplAIMsg> {
};
class CImplAIMsg_REQUEST_SUBSCRIBTION : public CAIMsgOneText<AIMSGID_REQUEST_SUBSCRIBTION, CImplAIMsg> {
};
// The text is a display name.
class CImplAIMsg_PARTNER_EDIT_MY_CARD : public CAIMsgOneText<AIMSGID_PARTNER_EDIT_MY_CARD, CImplAIMsg> {
};
class CImplAIMsg_PARTNER_CHANGE_PASSWORD : public CAIMsgEmpty<AIMSGID_PARTNER_CHANGE_PASSWORD, CImplAIMsg> {
};
class CImplAIMsg_BUDDY_VIDEO_MESSAGE : public CAIMsgOneText<AIMSGID_BUDDY_VIDEO_MESSAGE, CImplAIMsg> {
};
class CImplAIMsg_PHONE_BOOK_MESSAGE : public CAIMsgEmpty<AIMSGID_PHONE_BOOK_MESSAGE, CImplAIMsg> {
};
class CImplAIMsg_INTRERNAL_OFFLINE_CHAT_MESSAGE
    : public CAIMsgOneText<AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, CImplAIMsg> {
};

// The text is the full id of the one instance that is not cancelled.
class CImplAIMsg_VIDEO_CANCEL_BROADCAST : public CAIMsgOf<AIMSGID_VIDEO_CANCEL_BROADCAST, CImplAIMsg_VIDEO> {
public:
    VELMO_AIMSG_TEXT(ExceptedId);
    void VisitFields(IAIMsgFieldVisitor& v) override { v.Text(m_ExceptedId); }
};

// The text is the hangout address.
class CImplAIMsg_USER_ENTER_HANGOUT_MODE : public CAIMsgOneText<AIMSGID_USER_ENTER_HANGOUT_MODE, CImplAIMsg> {
};
// The text is the room address.
class CImplAIMsg_ROOM_URL_CHANGED : public CAIMsgOneText<AIMSGID_ROOM_URL_CHANGED, CImplAIMsg> {
};

#undef VELMO_AIMSG_TEXT
#undef VELMO_AIMSG_NUM

// A new, empty message of `type` with one reference; an invalid type raises E_INVALIDARG with the
// IAIMsg id.
ComPtr<CImplAIMsg> CreateAIMsg(WORD type);

// Writes the envelope: the total length, then the message.
void WriteAIMsg(IAIMsg* message, SYSUtils::IStreamSeq* stream);
// Reads one envelope and skips what its length holds beyond the fields. A length below 4 or an
// invalid type raises E_INVALIDARG (IAIMsg id); a body shorter than its fields raises E_FAIL.
ComPtr<CImplAIMsg> ReadAIMsg(SYSUtils::IStreamSeq* stream);

// The message's class interface, or null when it is another class.
template <class T>
ComPtr<T> AIMsgAs(IAIMsg* message)
{
    ComPtr<T> out;
    if (message)
        message->QueryInterface(T::kIID, out.OutVoid());
    return out;
}
