// The live record stream ("VideoRec2"): its header, record types and record bodies, written field by
// field little-endian, and the one reader of its records. Texts inside records are a count of UTF-16
// code units and the units; the trailer after the end record is RecordedCallInfo's.
#pragma once

#include "platform/win/WinTypes.h"
#include "recording/stream/ShRsrcImage.h"
#include "runtime/Streams.h"

#include <array>
#include <string>
#include <vector>

// A recording output stream: appends at its end; the position is what index entries hold.
struct IRecOutputStream {
    virtual void Write(const BYTE* data, DWORD size) = 0;
    virtual DWORD GetStreamPosition() = 0;

protected:
    ~IRecOutputStream() = default;
};

// The data file's header: this id, then the version.
inline constexpr BYTE kRecordingGuid[16] = {0xE5, 0x27, 0xC8, 0xB4, 0xF9, 0x87, 0x9F, 0x46,
                                            0x9B, 0x22, 0x2D, 0x61, 0x0B, 0x6B, 0x79, 0x3C};
inline constexpr DWORD kRecordingVersion = 0x00060001;
// The older version, whose video records have no flags byte.
inline constexpr DWORD kRecordingVersionNoFlags = 0x00060000;
inline constexpr DWORD kRecordingHeaderSize = 20;

enum RecordType : BYTE {
    kRecDesktopFrame = 0x01,
    kRecClientUp = 0x41,
    kRecClientDown = 0x42,
    kRecMinimize = 0x43,
    kRecRestore = 0x44,
    kRecZoom = 0x45,
    kRecClientStatus = 0x46,
    kRecLeaveSession = 0x47,
    kRecStopConnect = 0x48,
    kRecStopSwitchingRenderMode = 0x49,
    kRecAddUI = 0x4A,
    kRecRemoveUI = 0x4B,
    kRecReplaceUI = 0x4C,
    kRecReserved4D = 0x4D,
    kRecReserved4E = 0x4E,
    kRecStartRecording = 0x4F,
    kRecEnd = 0x80,
    kRecAudio = 0x81,
    kRecCheckpointEnd = 0x82,
    kRecUserState = 0x83,
    kRecVideoFrame = 0x84,
    kRecEngineCreated = 0x85,
    kRecEngineActivated = 0x86,
    kRecStart = 0x87,
    kRecCallState = 0x88,
    kRecRenderModeSwitch = 0x89,
};

// Whether readers take a record of this type.
inline bool IsRecordType(BYTE type) { return type == 0x01 || (type >= 0x41 && type <= 0x4F) || (type >= 0x80 && type <= 0x89); }

// Engine types of the engine-created record.
enum RecEngineType : DWORD { kRecEngine3DRoom = 1, kRecEngineFlat = 2, kRecEngineSameA = 5, kRecEngineSameB = 9 };

class CRecordReader;

// Writes the data file's header (id and current version).
void WriteRecordFileHeader(IRecOutputStream& out);
// Reads the 16-byte id (another id raises E_INVALIDARG; a short read E_FAIL) and returns the version
// word that follows.
DWORD ReadRecordingVersion(SYSUtils::IStreamSeq* stream);

// Appends a text as its code-unit count and the units.
void PutRecordText(std::vector<BYTE>& out, const std::u16string& text);

// One UI object of an engine.
struct RecUIDescriptor {
    DWORD keyA = 0; // participant keys
    DWORD keyB = 0;
    DWORD kind = 0;
    DWORD param = 0;

    void Write(std::vector<BYTE>& out) const;
    void Read(CRecordReader& in);
    bool operator==(const RecUIDescriptor&) const = default;
};

// An engine's call state.
struct RecCallState {
    DWORD state = 0;
    DWORD featured = 0;                // participant key
    std::vector<DWORD> participants;   // participant keys in the engine's order
    std::vector<RecUIDescriptor> ui;

    void Write(std::vector<BYTE>& out) const;
    void Read(CRecordReader& in);
    bool operator==(const RecCallState&) const = default;
};

// A participant's state, its fields copied by position from and to the call participant.
struct RecParticipantState {
    RecParticipantState();

    DWORD key = 0;
    std::u16string id;
    DWORD state1 = 1;
    DWORD state2 = 0;
    std::array<BYTE, 3> bytes3{};
    std::array<BYTE, 2> bytes2{};
    std::array<BYTE, 28> flagBlock{};
    DWORD state3 = 0;
    std::array<BYTE, 6> flags6{};
    std::u16string name;
    DWORD state4 = 0xFFFFFFFF;
    DWORD state5 = 0;
    bool pictureFollows = false;
    ShRsrcImage picture; // what a read picture became

    // The body; `picture` (null: an empty one) follows when pictureFollows is set.
    void Write(std::vector<BYTE>& out, const BitmapCore* picture) const;
    void Read(CRecordReader& in);
};

// Kinds of the video-frame record.
enum RecFrameKind : DWORD { kRecFrameCodecChange = 1, kRecFrameEncoded = 2, kRecFrameStopped = 4 };

struct RecVideoFrame {
    DWORD key = 0;
    DWORD kind = 0;
    DWORD codec = 0;
    DWORD layout = 0; // FOURCC
    DWORD format = 0; // video-format code
    BYTE flags = 0;   // not in the older version
    std::vector<BYTE> data;

    // Reads the body in the reader's version; a kind other than 1, 2 or 4 raises E_INVALIDARG.
    void Read(CRecordReader& in);
};

// Any record, its body by type.
struct RecRecord {
    DWORD time = 0;
    BYTE type = 0;
    DWORD key = 0;    // engine key; the participant key of the render-mode switch
    DWORD value = 0;  // 0x41-0x46 participant key or value, UI handle of 0x4A/0x4B, old handle of 0x4C,
                      // engine type of 0x85
    DWORD value2 = 0; // new handle of 0x4C
    BYTE flag1 = 0;   // 0x01 and 0x4F
    BYTE flag2 = 0;
    RecUIDescriptor ui;
    RecCallState callState;
    RecParticipantState user;
    RecVideoFrame frame;
    std::vector<BYTE> audio; // MP3 bytes of 0x81
};

// Reads fields and records from a stream. Every length is checked against the bytes the source still
// holds before anything is allocated; a read past the end raises E_FAIL. Every byte read is also
// written to the copy stream when one is set.
class CRecordReader {
public:
    CRecordReader(SYSUtils::IStreamSeq* stream, ULONGLONG bytesLeft, SYSUtils::IStreamSeq* copy = nullptr);

    DWORD ReadInt32();
    BYTE ReadByte();
    void ReadBytes(void* buffer, DWORD count);
    // A text of the record stream: the count of code units and the units.
    std::u16string ReadText();
    // Raises E_FAIL when fewer than `count` bytes are left.
    void Need(ULONGLONG count) const;
    ULONGLONG BytesLeft() const { return m_nLeft; }

    // The header; stores the version, which must be kRecordingVersion or kRecordingVersionNoFlags
    // (another raises E_INVALIDARG).
    DWORD ReadHeader();
    DWORD GetVersion() const { return m_nVersion; }
    void SetVersion(DWORD version) { m_nVersion = version; }

    // The next record: time (0 counts as 1), type (a type readers do not take raises E_INVALIDARG),
    // body by type (a bad frame kind or engine type raises E_INVALIDARG).
    void ReadRecord(RecRecord& out);
    // The same after the time stamp, which the caller has read into `out.time`.
    void ReadTypeAndBody(RecRecord& out);

    void SetCopy(SYSUtils::IStreamSeq* copy) { m_pCopy = copy; }

private:
    SYSUtils::IStreamSeq* m_pStream;
    SYSUtils::IStreamSeq* m_pCopy;
    ULONGLONG m_nLeft;
    DWORD m_nVersion = kRecordingVersion;
};
