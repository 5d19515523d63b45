// Stream messages a client sends, as the embedded relay server's streams take them: audio forwarded in
// one-on-one mode or queued in the sender's jitter buffer in mixed mode, time syncs forwarded or loaded
// into the sender's clock, video and FEC packets forwarded by the viewers' protocol and, with FEC on,
// filed into the FEC decoder that restores lost packets. Input: one choice byte (bit 0: mixed mode;
// bit 1: the video stream with FEC on; bits 2-4: the sender's audio codec type), then frames, each
// behind one byte of length.
#include "FuzzSupport.h"
#include "relayserver/AvsGroup.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/UserBase.h"
#include "relayserver/VideoStream.h"

#include <cstddef>
#include <cstdint>

namespace {

// A member that takes what it is sent and drops it.
class Member : public CUserBase {
public:
    explicit Member(const std::u16string& id) : CUserBase(0, id, u"fuzz", id, 5) {}
    bool SendStream(CObjPtr<CAvsMsg> m) override { return m && m->GetSizeField() < 0x10000; }
    bool SendMsg(CObjPtr<CAvsMsg> m) override { return bool(m); }
};

int64_t g_now = 0;

struct Session {
    Session()
    {
        fuzzsupport::StartRuntime();
        InitStreamUniqueIds();
        InitWallClockUniqueIds();
        sender = new Member(u"a");
        viewer = new Member(u"b");
        viewer->m_protocolVersion = 8;
        sender->onLogin();
        viewer->onLogin();
        sender->onAudioOutOn();
        viewer->onAudioInOn(sender->GetStreamId());
        for (BYTE fec = 0; fec < 2; ++fec) {
            video[fec] = new VideoStream(sender.Get(), fec, [] { return g_now; });
            video[fec]->AddSubscriber(viewer);
            video[fec]->Activate();
        }
    }
    CObjPtr<Member> sender, viewer;
    CObjPtr<VideoStream> video[2];
};

Session& TheSession()
{
    static Session* session = new Session;
    return *session;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Session& session = TheSession();
    fuzzsupport::Input in(data, size);
    const uint8_t choice = in.Byte();
    CObjPtr<CAvsGroup> group = session.sender->GetGroup();
    if (choice & 1)
        group->setMixedMode();
    else
        group->set1On1Mode();
    session.sender->SetActiveAudioCodec((choice >> 2) & 7);
    CObjPtr<InputAudioStream> audio = session.sender->GetInputAudioStream();
    CObjPtr<VideoStream> video = session.video[(choice >> 1) & 1];
    for (std::string frame = in.Piece(); !frame.empty(); frame = in.Piece()) {
        g_now += 7000;
        CObjPtr<CAvsMsg> m;
        fuzzsupport::Refused(
            [&] { m = CAvsMsg::Create(reinterpret_cast<const BYTE*>(frame.data()), DWORD(frame.size())); });
        if (!m)
            continue;
        switch (m->GetType()) {
        case AVSMSGID_AUDIO_STREAM:
            audio->OnAudioReceived(CObjPtr<CAvsMsg_AUDIO_STREAM>(static_cast<CAvsMsg_AUDIO_STREAM*>(m.Get())));
            break;
        case AVSMSGID_AUDIO_TIME_SYNC:
            audio->OnAudioTimeSync(CObjPtr<CAvsMsg_AUDIO_TIME_SYNC>(static_cast<CAvsMsg_AUDIO_TIME_SYNC*>(m.Get())));
            break;
        case AVSMSGID_VIDEO_STREAM:
        case AVSMSGID_VIDEO_STREAM2:
        case AVSMSGID_FEC_DATA:
            video->OnVideoReceived(CObjPtr<CAvsMsg_STREAM>(static_cast<CAvsMsg_STREAM*>(m.Get())));
            break;
        default:
            break;
        }
    }
    return 0;
}
