// The conversion of a recorded call ("VideoRec2") into an FLV file: the recorded render-engine records
// are replayed on off-screen engines, the current engine's picture is sampled at a fixed frame rate
// and encoded with H.264, the recorded MP3 audio is kept and padded with silence where the call had
// none, and the FLV writer assembles the file. The work keeps its state in "BufV", "BufA" and a
// checkpoint ("State") every few seconds, so that an interrupted conversion resumes where the last
// checkpoint left it.
#pragma once

#include "model/RecordedCallInfo.h"
#include "recording/AVDataContainer.h"
#include "recording/stream/RecordFile.h"
#include "recording/stream/RecordStream.h"
#include "render/VCRenEng.h"
#include "runtime/ComPtr.h"
#include "runtime/ObjPtr.h"
#include "services/TaskEx.h"
#include "services/TaskGui.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CVCUser;
class CVideoDecoder;
class CVideoEncoder;
class CMp3FrameList;
namespace hist {
class CVCLRMgrEntry;
}

namespace MovieMaker {

// Output settings from the "RecordedFiles" group: quality 0, 1, other and resolution 0, 1, other.
struct OutputSettings {
    DWORD width = 736, height = 384;
    DWORD frameRate = 25;
    DWORD bitRate = 1024; // kbit/s
};
OutputSettings SettingsFor(int quality, int resolution);

// What makes the off-screen engines: kind 1 the 3D room engine, 2 the flat (2D) engine. Tests put a
// scripted engine in; an empty creator brings the render engines' own creators back.
using EngineCreator = std::function<ComPtr<RenderEngine::IVCRenEng>(int kind)>;
void SetEngineCreator(EngineCreator creator);

class CTaskEx_PerfRecode;
// Conversion tuning for tests: the checkpoint period (3000 ms unless set; 0 puts the default back)
// and a routine run on the conversion's thread after each checkpoint replaced "State" (the task is
// null for a conversion run without one).
void SetCheckpointPeriod(DWORD ms);
void SetCheckpointWrittenHook(std::function<void(CTaskEx_PerfRecode* task)> hook);

// The conversion's file paths for a recording in a user folder: "<folder>/<name>.<ext>".
std::u16string RecordingFilePath(const std::u16string& folder, const std::u16string& name, const char16_t* ext);

// The fixed head of a checkpoint: the source's version, the output, the clocks, the container
// counters and the positions where the source and the buffers go on.
struct CheckpointHeader {
    DWORD version = kRecordingVersion;
    DWORD width = 0, height = 0, frameRate = 0, bitRate = 0;
    DWORD startTime = 0, videoClock = 0, framesProduced = 0;
    DWORD duration = 0, audioFrames = 0, videoFrames = 0, audioBytes = 0, videoBytes = 0;
    DWORD dataOffset = 0, bufASize = 0, bufVSize = 0, indexOffset = 0;

    void Write(std::vector<BYTE>& out) const;
    // Checks the id and version (another raises E_INVALIDARG) and reads the rest (short: E_FAIL);
    // sets the reader's version. A size, rate or frame rate no conversion makes raises E_INVALIDARG.
    void Read(CRecordReader& in);
};

class CFSave;
class CTaskEx_PerfRecode;
class RecodeEncoder;

// One off-screen engine of the replay: the engine, its window id, its command copy (every record
// addressed to it, starting with its own engine-created record) and the UI objects it made by handle.
class REngWrap {
public:
    enum Kind { kKind3D = 1, kKindFlat = 2 };
    REngWrap(CFSave& owner, DWORD key, int kind);
    virtual ~REngWrap();
    REngWrap(const REngWrap&) = delete;
    REngWrap& operator=(const REngWrap&) = delete;

    // Creates the engine at the output size with an empty command copy; false when it cannot be made.
    virtual bool Setup();
    // Converts the engine's finished picture into the encoder's current picture (I420 planes at the
    // output size). The picture converted last is not converted again: a frame in which the engine
    // presented nothing new costs nothing here, and one before its first picture stays as it is.
    virtual void GrabFrame(RecodeEncoder& out);
    // After a lost device: binds the off-screen target again.
    virtual bool Reacquire() = 0;
    // The engine becomes the one whose picture is recorded.
    virtual void Activate() {}

    // Initialises the engine with a call state; `keepLayout` keeps its current 3D or flat layout.
    bool Initialise(RenderEngine::CVideoCallState* state, bool keepLayout);
    // Renders one frame; false when the device is lost and cannot be had back.
    bool Render();
    void AdvanceClock(DWORD ms);

    DWORD Key() const { return m_key; }
    int GetKind() const { return m_kind; }
    RenderEngine::IVCRenEng* Engine() const { return m_engine.Get(); }

    std::vector<BYTE> m_commands;
    std::map<DWORD, ComPtr<RenderEngine::IRenderObj>> m_ui;
    bool m_activated = false;

protected:
    ComPtr<RenderEngine::IVCRenEng> Create(int engineKind);

    CFSave& m_owner;
    const DWORD m_key;
    const int m_kind;
    ComPtr<RenderEngine::IVCRenEng> m_engine;
    HWND m_window = nullptr;
};

// The 3D room engine, in its room or its flat layout.
class REngWrap_3D final : public REngWrap {
public:
    REngWrap_3D(CFSave& owner, DWORD key, bool flat) : REngWrap(owner, key, flat ? kKindFlat : kKind3D), m_flat(flat)
    {
    }
    bool Setup() override;
    bool Reacquire() override;

private:
    const bool m_flat;
};

class REngWrap_Flat_Base : public REngWrap {
public:
    REngWrap_Flat_Base(CFSave& owner, DWORD key) : REngWrap(owner, key, kKindFlat) {}
    bool Reacquire() override { return true; }
};

// The 2D grid engine, when the 3D engine cannot run flat.
class REngWrap_Flat final : public REngWrap_Flat_Base {
public:
    REngWrap_Flat(CFSave& owner, DWORD key) : REngWrap_Flat_Base(owner, key) {}
    bool Setup() override;
};

// The conversion state, and the container the FLV writer reads.
class CFSave final : public CAVDataContainer {
public:
    struct Paths {
        std::u16string data, index, bufV, bufA, state, stateN, flv;
    };
    CFSave(CTaskEx_PerfRecode* task, const OutputSettings& settings, Paths paths);
    ~CFSave() override;

    // The whole conversion; answers the FLV size and its file id name ("<FileId>.flv").
    void Convert(DWORD& flvSize, std::u16string& fileIdName);

    // Reads a checkpoint: its head (the output settings become the checkpoint's) and its records,
    // replayed up to the checkpoint's end. Bad data raises the runtime's exception.
    void ReadCheckpoint(CRecordReader& reader);

    // The progress check: abort flag, progress report, message pump.
    void ProgressCheck();

    // CAVDataContainer
    DWORD GetDuration() override { return m_duration; }
    bool HasVideo() override { return m_videoFrames != 0; }
    bool HasAudio() override { return m_audioFrames != 0; }
    double GetFrameRate() override;
    double GetVideoDataRate() override;
    double GetAudioDataRate() override;
    CVMVideoFrameItem* NextVideoFrame() override;
    const Mp3FrameNode* NextAudioFrame() override;

    const OutputSettings& Output() const { return m_out; }
    // Whether the conversion went on from a checkpoint.
    bool IsResumed() const { return m_bResumed; }
    CVCUser* Participant(DWORD key);

private:
    struct Replayed;
    void Resume();
    void SetupEncoder();
    // Reads and replays records until one of `type` was read.
    void ReplayUpTo(CRecordReader& reader, BYTE type, bool checkpoint);
    void Replay(const RecRecord& rec, const std::vector<BYTE>& raw);
    void ReplayVideo(const RecVideoFrame& frame);
    void CreateEngine(const RecRecord& rec, const std::vector<BYTE>& raw);
    void ActivateEngine(DWORD key);
    CObjPtr<RenderEngine::CVideoCallState> MakeCallState(const RecCallState& state);
    RenderEngine::UIRecord MakeUIRecord(const RecUIDescriptor& ui);
    void AdvanceEngines(DWORD ms);
    void RenderAndEncode();
    void PadSilence();
    void AppendAudio(const BYTE* data, DWORD length);
    void WriteCheckpoint();
    void MainLoop();
    void WriteFlv(DWORD& flvSize, std::u16string& fileIdName);
    DWORD ElapsedOf(DWORD time) const;

    CTaskEx_PerfRecode* m_pTask;
    OutputSettings m_out;
    const Paths m_paths;

    // Container counters.
    DWORD m_duration = 0, m_audioFrames = 0, m_videoFrames = 0, m_audioBytes = 0, m_videoBytes = 0;
    DWORD m_videoLeft = 0, m_audioLeft = 0;

    CRecordFile m_bufV, m_bufA, m_data, m_index;
    bool m_bIndex = false;
    DWORD m_version = kRecordingVersion;

    DWORD m_startTime = 0, m_videoClock = 0, m_elapsed = 0, m_framesProduced = 0;
    DWORD m_lastRecordTime = 0;
    bool m_bHaveRecordTime = false;
    CheckpointHeader m_resume;
    bool m_bResumed = false;

    std::map<DWORD, std::unique_ptr<Replayed>> m_participants;
    std::map<DWORD, std::unique_ptr<REngWrap>> m_engines;
    REngWrap* m_pCurrent = nullptr;

    std::unique_ptr<CVideoEncoder> m_encoder;
    // The encoding thread while the records are replayed (it writes "BufV" then).
    std::unique_ptr<RecodeEncoder> m_video;
    std::vector<BYTE> m_silence;
    RecordedCallInfo m_info;

    DWORD m_lastReport = 0, m_lastPump = 0, m_lastCheckpoint = 0, m_progressPos = 0;
    // Read buffers of the FLV writer's frames.
    CObjPtr<CVMVideoFrameItem> m_videoItem;
    DWORD m_videoCapacity = 0;
    std::vector<BYTE> m_audioNode;
};

// The conversion task on the job's own task processor.
class CTaskEx_PerfRecode final : public CTaskEx {
public:
    CTaskEx_PerfRecode(std::u16string name, bool allowPartial);
    ~CTaskEx_PerfRecode() override;

    void Run(IUnknown* context) override;
    void OnUnhandledError(SYSUtils::IErrorInfoEx* error) override;

    // GUI thread: no result is posted any more and the running conversion ends at its next check.
    void Abort();
    bool IsAborted() const { return m_bAbort.load() != 0; }
    // Blocks until Abort ran.
    void WaitForAbort() const { m_bAbort.wait(0); }
    bool AllowPartial() const { return m_bAllowPartial != 0; }
    const std::u16string& Name() const { return m_sName; }
    void PostProgress(DWORD videoClock, DWORD position);

private:
    std::u16string m_sName;
    std::atomic<BYTE> m_bAbort{0};
    BYTE m_bAllowPartial = 0;
};

// The conversion's progress on the GUI thread: the entry's percentage of its size, at most 99.
class CTaskGui_ProgressReport final : public CTaskGui {
public:
    CTaskGui_ProgressReport(DWORD videoClock, DWORD position) : m_videoClock(videoClock), m_position(position) {}
    void Execute() override;

private:
    const DWORD m_videoClock, m_position;
};

// The conversion's outcome on the GUI thread.
class CTaskGui_Finish final : public CTaskGui {
public:
    CTaskGui_Finish(bool success, DWORD flvSize, std::u16string fileIdName, std::u16string name)
        : m_bSuccess(success), m_flvSize(flvSize), m_fileIdName(std::move(fileIdName)), m_name(std::move(name))
    {
    }
    void Execute() override;

private:
    const bool m_bSuccess;
    const DWORD m_flvSize;
    const std::u16string m_fileIdName;
    const std::u16string m_name;
};

} // namespace MovieMaker
