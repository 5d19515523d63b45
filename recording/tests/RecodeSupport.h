// Shared pieces of the conversion tests: a scripted engine that draws each participant's latest frame
// as one solid tile (side by side, or the featured participant across the top two thirds), and a
// writer of recorded calls in the record-stream format with two participants sending solid-colour
// H.264 pictures, a sine tone and a gap in the sound.
#pragma once

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/Mp3FrameList.h"
#include "model/RecordedCallInfo.h"
#include "platform/ui/FrameSlot.h"
#include "platform/win/LeBytes.h"
#include "recording/PerfRecode.h"
#include "recording/stream/RecordStream.h"
#include "render/VCRenEng.h"
#include "render/VideoCallState.h"
#include "vcall/VCUser.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace recode_tests {

class ScriptedEngine final : public RenderEngine::CImplVCRenEngBase {
public:
    // `seen` (may be empty) gets the window's picture after each frame the conversion asks for.
    using Observer = std::function<void(const QImage& picture)>;
    explicit ScriptedEngine(Observer seen = {}) : m_seen(std::move(seen))
    {
        m_record = false;
        SetContinuous(false); // drawn only when the conversion asks
    }
    int32_t GetEngineType() override { return RenderEngine::kEngine3DRoom; }
    void WriteRecordingHeader(CRecWriteLock&) override {}
    bool Init(HWND window, CObjPtr<RenderEngine::CVideoCallState> state, bool flag) override
    {
        m_users.clear();
        return CImplVCRenEngBase::Init(window, state, flag);
    }
    void ClientUp(CVCUser* user) override
    {
        if (user)
            m_users.emplace_back(user);
    }
    void ClientDown(int32_t) override {}
    void BeginFrame() override {}
    void Present() override {}
    void GetSnapShot(BitmapCore&) override {}
    void RenderFrame() override
    {
        // The participants' areas, and black where no one is; drawn again only when one of them changed,
        // as an engine draws only what became dirty.
        m_tiles.clear();
        CVCUser* featured = m_mainUser.Get();
        std::vector<CVCUser*> others;
        for (auto& u : m_users)
            if (u.Get() != featured)
                others.push_back(u.Get());
        const int top = featured ? m_height * 2 / 3 : 0;
        if (featured)
            m_tiles.emplace_back(QRect(0, 0, m_width, top), ColourOf(featured));
        const int w = others.empty() ? 0 : m_width / int(others.size());
        for (size_t i = 0; i < others.size(); ++i)
            m_tiles.emplace_back(QRect(int(i) * w, top, w, m_height - top), ColourOf(others[i]));
        const int drawn = w * int(others.size());
        if (drawn < m_width)
            m_tiles.emplace_back(QRect(drawn, top, m_width - drawn, m_height - top), qRgb(0, 0, 0));
        if (m_picture.isNull() || m_picture.size() != QSize(m_width, m_height) || m_tiles != m_drawn ||
            m_presentedTo != GetWindow()) {
            QImage picture(m_width, m_height, QImage::Format_RGB32);
            QPainter painter(&picture);
            for (const auto& [r, colour] : m_tiles)
                painter.fillRect(r, QColor(colour));
            painter.end();
            m_picture = picture;
            m_drawn.swap(m_tiles);
            m_presentedTo = GetWindow();
            win::ui::PresentFrame(m_presentedTo, m_picture);
        }
        if (m_seen)
            m_seen(m_picture);
    }

private:
    // The colour at the middle of the participant's bottom-up RGB24 picture, black while there is none.
    static QRgb ColourOf(CVCUser* user)
    {
        CObjPtr<CVideoFrame> f = user->GetVideoFrame();
        if (f && f->m_nType == enVC_RGB24 && f->m_pData && f->m_nWidth > 0) {
            const DWORD row = RgbRowBytes(f->m_nWidth, 24);
            const size_t at = size_t(f->m_nHeight / 2) * row + size_t(f->m_nWidth / 2) * 3;
            if (at + 3 <= f->m_dwSize) {
                const BYTE* p = f->m_pData + at;
                return qRgb(p[2], p[1], p[0]);
            }
        }
        return qRgb(0, 0, 0);
    }
    std::vector<CObjPtr<CVCUser>> m_users;
    Observer m_seen;
    // The tiles of this frame and of the picture last drawn, which the window shows.
    std::vector<std::pair<QRect, QRgb>> m_tiles, m_drawn;
    QImage m_picture;
    HWND m_presentedTo = nullptr;
};

// Installs the scripted engine for the life of the object.
struct ScriptedEngines {
    explicit ScriptedEngines(ScriptedEngine::Observer seen = {})
    {
        MovieMaker::SetEngineCreator(
            [seen](int) { return ComPtr<RenderEngine::IVCRenEng>(new ScriptedEngine(seen)); });
    }
    ~ScriptedEngines() { MovieMaker::SetEngineCreator(nullptr); }
};

// A recorded call: data file and index as the recorder writes them.
class RecordingWriter {
public:
    static constexpr DWORD kStart = 100000;

    RecordingWriter()
    {
        data.assign(kRecordingGuid, kRecordingGuid + 16);
        win::LeWriter(data).U32(kRecordingVersion);
    }
    void Record(DWORD time, BYTE type, const std::vector<BYTE>& body = {})
    {
        win::LeWriter(index).U32(DWORD(data.size()));
        win::LeWriter w(data);
        w.U32(time);
        w.U8(type);
        data.insert(data.end(), body.begin(), body.end());
    }
    static std::vector<BYTE> U32s(std::initializer_list<DWORD> values)
    {
        std::vector<BYTE> out;
        for (DWORD v : values)
            win::LeWriter(out).U32(v);
        return out;
    }
    void Participant(DWORD time, DWORD key, const std::u16string& id)
    {
        RecParticipantState s;
        s.key = key;
        s.id = id;
        s.name = id;
        std::vector<BYTE> body;
        s.Write(body, nullptr);
        Record(time, kRecUserState, body);
    }
    // One solid 352 x 288 picture of this colour, H.264 by the participant's own encoder.
    void Frame(DWORD time, DWORD key, BYTE y, BYTE u, BYTE v)
    {
        auto& enc = encoders[key];
        if (!enc) {
            enc.reset(CreateVideoEncoder(enVC_H264, true));
            const BITMAPINFOHEADER h = MakeVideoHeader(kFourCC_I420, 352, 288, 12);
            enc->Init(&h, 0, 256, 10, 50);
        }
        std::vector<BYTE> pic(352 * 288 * 3 / 2);
        std::fill(pic.begin(), pic.begin() + 352 * 288, y);
        std::fill(pic.begin() + 352 * 288, pic.begin() + 352 * 288 * 5 / 4, u);
        std::fill(pic.begin() + 352 * 288 * 5 / 4, pic.end(), v);
        const BYTE* out = nullptr;
        DWORD size = 0;
        int keyFrame = 0;
        if (!enc->Encode(pic.data(), DWORD(pic.size()), &out, &size, &keyFrame) || !size)
            return;
        std::vector<BYTE> body = U32s({key, kRecFrameEncoded, enVC_H264, kFourCC_I420, 3, size});
        body.push_back(0);
        body.insert(body.end(), out, out + size);
        Record(time, kRecVideoFrame, body);
    }
    void Audio(DWORD time, int block)
    {
        int16_t pcm[kMp3BlockSamples];
        for (int s = 0; s < kMp3BlockSamples; ++s)
            pcm[s] = int16_t(6000 * std::sin(0.07 * (block * kMp3BlockSamples + s)));
        mp3->EncodeBlock(pcm);
        const Mp3FrameNode* n = mp3->Tail();
        std::vector<BYTE> body = U32s({DWORD(n->nLength)});
        body.insert(body.end(), n->Data(), n->Data() + n->nLength);
        Record(time, kRecAudio, body);
        ++audioFrames;
    }
    void End(DWORD time, const RecordedCallInfo& info)
    {
        Record(time, kRecEnd);
        std::string trailer;
        info.Write(trailer);
        data.insert(data.end(), trailer.begin(), trailer.end());
        win::LeWriter(data).U32(DWORD(trailer.size()));
    }
    void Save(const std::string& stem) const
    {
        std::ofstream(stem + ".VideoRec2", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        std::ofstream(stem + ".VideoRec2Idx", std::ios::binary)
            .write(reinterpret_cast<const char*>(index.data()), index.size());
    }

    std::vector<BYTE> data, index;
    std::map<DWORD, std::shared_ptr<CVideoEncoder>> encoders;
    std::shared_ptr<CMp3FrameList> mp3 = std::make_shared<CMp3FrameList>();
    int audioFrames = 0;
};

// The call the tests convert: engine 7 (flat) showing participants 1 (red) and 2 (blue) side by side,
// participant 2 featured from 4 s on; 7 s of video at 10 frames a second, sound except from 2 s to 5 s.
inline RecordingWriter TwoParticipantCall(DWORD seconds = 7, DWORD engineType = kRecEngineFlat)
{
    using W = RecordingWriter;
    W w;
    const DWORD t0 = W::kStart;
    w.Participant(t0 - 30, 1, u"bob@velmo.com");
    w.Participant(t0 - 30, 2, u"carol@velmo.com");
    w.Record(t0 - 20, kRecEngineCreated, W::U32s({7, engineType}));
    w.Record(t0 - 20, kRecCallState, W::U32s({7, 0, 0, 2, 1, 2, 0}));
    w.Record(t0 - 20, kRecEngineActivated, W::U32s({7}));
    w.Record(t0, kRecStart);
    int block = 0;
    const DWORD end = seconds * 1000;
    for (DWORD t = 0; t < end; t += 100) {
        w.Frame(t0 + t, 1, 76, 84, 255);  // red
        w.Frame(t0 + t, 2, 29, 255, 107); // blue
        if (t == 4000)
            w.Record(t0 + t, kRecRenderModeSwitch, W::U32s({2}));
        for (;; ++block) {
            const DWORD at = DWORD(uint64_t(block) * 576000 / 22050);
            if (at >= t + 100 || at >= end)
                break;
            if (at < 2000 || at >= 5000)
                w.Audio(t0 + at, block);
        }
    }
    RecordedCallInfo info;
    info.m_nDuration = seconds;
    info.m_Participants = {u"bob@velmo.com", u"carol@velmo.com"};
    info.m_sCreator = u"alice@velmo.com";
    w.End(t0 + end, info);
    return w;
}

} // namespace recode_tests
