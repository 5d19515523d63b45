// A server user of the stream tests that keeps every message object it is sent, in a group "grp".
#pragma once

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "relayserver/UserBase.h"

#include <algorithm>
#include <string>
#include <vector>

// A server user that keeps every message object it is sent.
class Member : public CUserBase {
public:
    Member(const std::u16string& userId, DWORD codec = kDefaultAudioCodecType, DWORD type = 0)
        : CUserBase(type, userId, u"grp", u"i-" + userId, codec)
    {
    }
    bool SendStream(CObjPtr<CAvsMsg> m) override
    {
        streams.push_back(m);
        return true;
    }
    bool SendMsg(CObjPtr<CAvsMsg> m) override
    {
        messages.push_back(m);
        return true;
    }
    void SendSourceVideoOn(CObjPtr<CUserBase> source) override { sourceOn.push_back(source->GetClientId()); }
    void SendSourceVideoOff(CObjPtr<CUserBase> source) override { sourceOff.push_back(source->GetClientId()); }
    void SendAudioInOnReply(WORD streamId) override { audioInReplies.push_back(streamId); }
    using CUserBase::SetVideoStream;
    // The messages of one type this user was sent.
    size_t CountOf(WORD type) const
    {
        return size_t(std::count_if(messages.begin(), messages.end(), [&](auto& m) { return m->GetType() == type; }));
    }
    void Clear()
    {
        streams.clear();
        messages.clear();
        sourceOn.clear();
        sourceOff.clear();
        audioInReplies.clear();
    }
    std::vector<CObjPtr<CAvsMsg>> streams, messages;
    std::vector<DWORD> sourceOn, sourceOff;
    std::vector<WORD> audioInReplies;
};
