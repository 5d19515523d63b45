// The envelope of application messages and the field readers and writers behind it.
#include "im/AIMsg.h"

#include "runtime/SysUtilsException.h"

#include <algorithm>

using namespace SYSUtils;

namespace {

[[noreturn]] void RaiseShortBody() { RaiseError(E_FAIL, &IAIMsg::kIID); }

// Writes the fields little-endian.
class CFieldWriter final : public IAIMsgFieldVisitor {
public:
    explicit CFieldWriter(IStreamSeq* stream) : m_stream(stream) {}

    void Byte(BYTE& value) override { m_stream->Write(&value, 1); }
    void Word(WORD& value) override { Number(value, 2); }
    void Dword(DWORD& value) override { Number(value, 4); }
    void Text(std::u16string& value) override
    {
        // The count stops at the first NUL: the receiver's text ends there.
        const size_t end = value.find(u'\0');
        const size_t count = end == std::u16string::npos ? value.size() : end;
        if (count > 0x7FFFFFFF)
            RaiseError(E_INVALIDARG, &IAIMsg::kIID);
        Number(static_cast<DWORD>(count), 4);
        BYTE piece[512];
        size_t at = 0;
        while (at < count) {
            const size_t n = std::min<size_t>(count - at, sizeof(piece) / 2);
            for (size_t i = 0; i < n; ++i) {
                piece[2 * i] = static_cast<BYTE>(value[at + i]);
                piece[2 * i + 1] = static_cast<BYTE>(value[at + i] >> 8);
            }
            m_stream->Write(piece, static_cast<DWORD>(2 * n));
            at += n;
        }
    }
    void Extension(WORD& level, std::u16string& text1, std::u16string& text2, std::u16string& text3,
                   BYTE& trailing) override
    {
        if (level != 0) {
            Word(level);
            Text(text1);
            Text(text2);
            Text(text3);
        }
        Byte(trailing);
    }

private:
    void Number(DWORD value, DWORD width)
    {
        BYTE b[4];
        for (DWORD i = 0; i < width; ++i)
            b[i] = static_cast<BYTE>(value >> (8 * i));
        m_stream->Write(b, width);
    }
    IStreamSeq* m_stream;
};

// Reads the fields from a message's size-limited view.
class CFieldReader final : public IAIMsgFieldVisitor {
public:
    explicit CFieldReader(IStreamSizeCounter* view) : m_view(view) {}

    void Byte(BYTE& value) override { value = static_cast<BYTE>(Number(1)); }
    void Word(WORD& value) override { value = static_cast<WORD>(Number(2)); }
    void Dword(DWORD& value) override { value = Number(4); }
    void Text(std::u16string& value) override
    {
        const DWORD count = Number(4);
        if (count > m_view->GetCount() / 2)
            RaiseShortBody();
        // Filled piece by piece, so that the text grows only with bytes that really arrived.
        value.clear();
        BYTE piece[1024];
        DWORD left = count;
        while (left > 0) {
            const DWORD n = std::min<DWORD>(left, sizeof(piece) / 2);
            if (!ReadFull(m_view, piece, 2 * n))
                RaiseShortBody();
            for (DWORD i = 0; i < n; ++i)
                value.push_back(static_cast<char16_t>(piece[2 * i] | piece[2 * i + 1] << 8));
            left -= n;
        }
    }
    void Extension(WORD& level, std::u16string& text1, std::u16string& text2, std::u16string& text3,
                   BYTE& trailing) override
    {
        BYTE b[2];
        // A body that ends before the level carries no extension (the trailing byte of a level-0
        // writer is left unread).
        if (m_view->GetCount() < 2 || !ReadFull(m_view, b, 2)) {
            level = 0;
            return;
        }
        level = static_cast<WORD>(b[0] | b[1] << 8);
        if (level == 0)
            return;
        Text(text1);
        Text(text2);
        Text(text3);
        Byte(trailing);
    }

private:
    DWORD Number(DWORD width)
    {
        BYTE b[4] = {};
        if (!ReadFull(m_view, b, width))
            RaiseShortBody();
        DWORD v = 0;
        for (DWORD i = 0; i < width; ++i)
            v |= static_cast<DWORD>(b[i]) << (8 * i);
        return v;
    }
    IStreamSizeCounter* m_view;
};


template <class T>
CImplAIMsg* Make()
{
    return new T;
}

// The class of a valid type id, or null.
CImplAIMsg* NewOfType(WORD type)
{
    switch (type) {
    case AIMSGID_VIDEO: return Make<CImplAIMsg_VIDEO>();
    case AIMSGID_VIDEO_AVS_CM: return Make<CImplAIMsg_VIDEO_AVS_CM>();
    case AIMSGID_VIDEO_CALL_QUERY: return Make<CImplAIMsg_VIDEO_CALL_QUERY>();
    case AIMSGID_VIDEO_CALLEE_INFO: return Make<CImplAIMsg_VIDEO_CALLEE_INFO>();
    case AIMSGID_VIDEO_CONNECT_TO_SERVER: return Make<CImplAIMsg_VIDEO_CONNECT_TO_SERVER>();
    case AIMSGID_VIDEO_CALLEE_RESULT: return Make<CImplAIMsg_VIDEO_CALLEE_RESULT>();
    case AIMSGID_VIDEO_CONNECTED: return Make<CImplAIMsg_VIDEO_CONNECTED>();
    case AIMSGID_VIDEO_CALL_ANSWER: return Make<CImplAIMsg_VIDEO_CALL_ANSWER>();
    case AIMSGID_VIDEO_CANCEL: return Make<CImplAIMsg_VIDEO_CANCEL>();
    case AIMSGID_VIDEO_ENDOFCALL: return Make<CImplAIMsg_VIDEO_ENDOFCALL>();
    case AIMSGID_VIDEO_CALL_INFO: return Make<CImplAIMsg_VIDEO_CALL_INFO>();
    case AIMSGID_RECORDED_VIDEO: return Make<CImplAIMsg_RECORDED_VIDEO>();
    case AIMSGID_SEND_FILES: return Make<CImplAIMsg_SEND_FILES>();
    case AIMSGID_SEND_CLIST: return Make<CImplAIMsg_SEND_CLIST>();
    case AIMSGID_REQUEST_CHAT: return Make<CImplAIMsg_REQUEST_CHAT>();
    case AIMSGID_VIDEO_CALL_QUERY_ALIEN: return Make<CImplAIMsg_VIDEO_CALL_QUERY_ALIEN>();
    case AIMSGID_VIDEO_CALL_ANSWER_ALIEN: return Make<CImplAIMsg_VIDEO_CALL_ANSWER_ALIEN>();
    case AIMSGID_VIDEO_CALL_QUERY_ROOM: return Make<CImplAIMsg_VIDEO_CALL_QUERY_ROOM>();
    case AIMSGID_VIDEO_CALL_ANSWER_ROOM: return Make<CImplAIMsg_VIDEO_CALL_ANSWER_ROOM>();
    case AIMSGID_CREDITS_REQUEST: return Make<CImplAIMsg_CREDITS_REQUEST>();
    case AIMSGID_SYSTEM_MESSAGE: return Make<CImplAIMsg_SYSTEM_MESSAGE>();
    case AIMSGID_AUTO_RECHARGE_UPDATE: return Make<CImplAIMsg_AUTO_RECHARGE_UPDATE>();
    case AIMSGID_UPDATE_SMB_CREDITS: return Make<CImplAIMsg_UPDATE_SMB_CREDITS>();
    case AIMSGID_REQUEST_SUBSCRIBTION: return Make<CImplAIMsg_REQUEST_SUBSCRIBTION>();
    case AIMSGID_PARTNER_EDIT_MY_CARD: return Make<CImplAIMsg_PARTNER_EDIT_MY_CARD>();
    case AIMSGID_PARTNER_CHANGE_PASSWORD: return Make<CImplAIMsg_PARTNER_CHANGE_PASSWORD>();
    case AIMSGID_BUDDY_VIDEO_MESSAGE: return Make<CImplAIMsg_BUDDY_VIDEO_MESSAGE>();
    case AIMSGID_PHONE_BOOK_MESSAGE: return Make<CImplAIMsg_PHONE_BOOK_MESSAGE>();
    case AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE: return Make<CImplAIMsg_INTRERNAL_OFFLINE_CHAT_MESSAGE>();
    case AIMSGID_VIDEO_CANCEL_BROADCAST: return Make<CImplAIMsg_VIDEO_CANCEL_BROADCAST>();
    case AIMSGID_USER_ENTER_HANGOUT_MODE: return Make<CImplAIMsg_USER_ENTER_HANGOUT_MODE>();
    case AIMSGID_ROOM_URL_CHANGED: return Make<CImplAIMsg_ROOM_URL_CHANGED>();
    default: return nullptr;
    }
}

} // namespace

bool IsValidAIMsgType(WORD type)
{
    return type == 1 || (type >= 9 && type <= 18) || type == 20 || type == 21 || type == 23 || type == 24 ||
           (type >= 26 && type <= 34) || type == 36 || type == 37 || (type >= 39 && type <= 44);
}

void* CImplAIMsg::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == IAIMsg::kIID)
        return static_cast<IAIMsg*>(this);
    return nullptr;
}

void* CImplAIMsg_VIDEO::FindInterface(REFIID iid)
{
    if (iid == CImplAIMsg_VIDEO::kIID)
        return this;
    return CImplAIMsg::FindInterface(iid);
}

void CImplAIMsg::Write(IStreamSeq* stream)
{
    CFieldWriter writer(stream);
    WORD type = m_Type;
    writer.Word(type);
    VisitFields(writer);
}

void CImplAIMsg::ReadBody(IStreamSizeCounter* view)
{
    CFieldReader reader(view);
    VisitFields(reader);
}

ComPtr<CImplAIMsg> CreateAIMsg(WORD type)
{
    CImplAIMsg* made = IsValidAIMsgType(type) ? NewOfType(type) : nullptr;
    if (!made)
        RaiseError(E_INVALIDARG, &IAIMsg::kIID);
    return ComPtr<CImplAIMsg>(made);
}

void WriteAIMsg(IAIMsg* message, IStreamSeq* stream)
{
    ComPtr<IStreamSizeCounter> counter;
    NewStreamSizeCounter(&counter);
    message->Write(counter);
    const uint64_t total = static_cast<uint64_t>(counter->GetCount()) + 4;
    if (total > 0xFFFFFFFFu)
        RaiseError(E_INVALIDARG, &IAIMsg::kIID);
    CFieldWriter writer(stream);
    DWORD length = static_cast<DWORD>(total);
    writer.Dword(length);
    message->Write(stream);
}

ComPtr<CImplAIMsg> ReadAIMsg(IStreamSeq* stream)
{
    BYTE b[4];
    if (!ReadFull(stream, b, 4))
        RaiseShortBody();
    const DWORD length = static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
                         static_cast<DWORD>(b[3]) << 24;
    if (length < 4)
        RaiseError(E_INVALIDARG, &IAIMsg::kIID);
    ComPtr<IStreamSizeCounter> view;
    NewStreamSizeCounter(&view);
    view->SetInner(stream);
    view->SetCount(length - 4);
    CFieldReader reader(view);
    WORD type = 0;
    reader.Word(type);
    ComPtr<CImplAIMsg> message = CreateAIMsg(type);
    message->ReadBody(view);
    SkipLeft(view);
    view->SetInner(nullptr);
    return message;
}
