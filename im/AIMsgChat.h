// Application messages carried in chat: the sender deflates the envelope (zlib, level 9), cuts the
// compressed bytes into chunks of 400 and sends each as the Base64 text of its index, the chunk count
// and the bytes, one chat message each; the receiver joins a sender's chunks in index order, inflates
// them and reads the envelope.
#pragma once

#include "im/AIMsg.h"

#include <list>
#include <map>
#include <string>
#include <vector>

inline constexpr DWORD kAIMsgChunkBytes = 400;
// Bounds of the receiver: a message of more chunks, or inflating to more bytes, is refused; beyond
// kAIMsgMaxPendingSenders senders with a partial message the oldest partial message is dropped.
inline constexpr DWORD kAIMsgMaxChunks = 256;
inline constexpr size_t kAIMsgMaxPendingSenders = 32;
inline constexpr DWORD kAIMsgMaxInflated = 1024 * 1024;

// The chat texts that carry `message`, in index order.
std::vector<std::u16string> AIMsgToChatTexts(IAIMsg* message);
// The chat texts that carry already compressed bytes, in index order.
std::vector<std::u16string> AIMsgChunkTexts(const std::string& packed);

// Joins the chunks of each sender. An invalid chunk (not Base64, index not below its count, count 0,
// beyond the bounds) raises E_FAIL; the caller logs and drops that chat message.
class CAIMsgChunkJoiner {
public:
    // The message when this chunk completed one, else null.
    ComPtr<CImplAIMsg> OnChatText(const std::u16string& sender, const std::u16string& text);
    // Senders with a partial message.
    size_t PendingSenders() const { return m_pending.size(); }

private:
    struct Pending {
        DWORD count = 0;
        std::map<DWORD, std::string> chunks;
        std::list<std::u16string>::iterator age;
    };
    void Drop(const std::u16string& sender);

    std::map<std::u16string, Pending> m_pending;
    // Senders with a partial message, oldest first.
    std::list<std::u16string> m_ages;
};
