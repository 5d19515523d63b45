#include "recording/stream/RecordStream.h"

#include "platform/win/LeBytes.h"
#include "runtime/SysUtilsException.h"

#include <cstring>

using namespace SYSUtils;

void WriteRecordFileHeader(IRecOutputStream& out)
{
    BYTE header[kRecordingHeaderSize];
    std::memcpy(header, kRecordingGuid, sizeof kRecordingGuid);
    win::StoreLe32(header + 16, kRecordingVersion);
    out.Write(header, sizeof header);
}

DWORD ReadRecordingVersion(IStreamSeq* stream)
{
    BYTE header[kRecordingHeaderSize];
    ReadExact(stream, header, 16);
    if (std::memcmp(header, kRecordingGuid, 16) != 0)
        RaiseHResult(E_INVALIDARG);
    ReadExact(stream, header + 16, 4);
    return win::LoadLe32(header + 16);
}

void PutRecordText(std::vector<BYTE>& out, const std::u16string& text)
{
    win::LeWriter w(out);
    w.U32(static_cast<uint32_t>(text.size()));
    for (char16_t c : text)
        w.U16(c);
}

// ---- Reader --------------------------------------------------------------------------------------

CRecordReader::CRecordReader(IStreamSeq* stream, ULONGLONG bytesLeft, IStreamSeq* copy)
    : m_pStream(stream), m_pCopy(copy), m_nLeft(bytesLeft)
{
}

void CRecordReader::Need(ULONGLONG count) const
{
    if (count > m_nLeft)
        RaiseHResult(E_FAIL);
}

void CRecordReader::ReadBytes(void* buffer, DWORD count)
{
    Need(count);
    ReadExact(m_pStream, buffer, count);
    m_nLeft -= count;
    if (m_pCopy && buffer && count)
        m_pCopy->Write(buffer, count);
}

DWORD CRecordReader::ReadInt32()
{
    BYTE b[4];
    ReadBytes(b, 4);
    return win::LoadLe32(b);
}

BYTE CRecordReader::ReadByte()
{
    BYTE b = 0;
    ReadBytes(&b, 1);
    return b;
}

std::u16string CRecordReader::ReadText()
{
    const DWORD units = ReadInt32();
    Need(2ull * units);
    std::vector<BYTE> bytes(2ull * units);
    if (units)
        ReadBytes(bytes.data(), 2 * units);
    std::u16string text(units, u'\0');
    for (DWORD i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(win::LoadLe16(&bytes[2ull * i]));
    return text;
}

DWORD CRecordReader::ReadHeader()
{
    BYTE id[16];
    ReadBytes(id, sizeof id);
    if (std::memcmp(id, kRecordingGuid, sizeof id) != 0)
        RaiseHResult(E_INVALIDARG);
    const DWORD version = ReadInt32();
    if (version != kRecordingVersion && version != kRecordingVersionNoFlags)
        RaiseHResult(E_INVALIDARG);
    m_nVersion = version;
    return version;
}

// ---- Bodies --------------------------------------------------------------------------------------

void RecUIDescriptor::Write(std::vector<BYTE>& out) const
{
    win::LeWriter w(out);
    w.U32(keyA);
    w.U32(keyB);
    w.U32(kind);
    w.U32(param);
}

void RecUIDescriptor::Read(CRecordReader& in)
{
    keyA = in.ReadInt32();
    keyB = in.ReadInt32();
    kind = in.ReadInt32();
    param = in.ReadInt32();
}

void RecCallState::Write(std::vector<BYTE>& out) const
{
    win::LeWriter w(out);
    w.U32(state);
    w.U32(featured);
    w.U32(static_cast<uint32_t>(participants.size()));
    for (DWORD key : participants)
        w.U32(key);
    w.U32(static_cast<uint32_t>(ui.size()));
    for (const RecUIDescriptor& d : ui)
        d.Write(out);
}

void RecCallState::Read(CRecordReader& in)
{
    state = in.ReadInt32();
    featured = in.ReadInt32();
    const DWORD count = in.ReadInt32();
    in.Need(4ull * count);
    participants.assign(count, 0);
    for (DWORD& key : participants)
        key = in.ReadInt32();
    const DWORD uiCount = in.ReadInt32();
    in.Need(16ull * uiCount);
    ui.assign(uiCount, {});
    for (RecUIDescriptor& d : ui)
        d.Read(in);
}

RecParticipantState::RecParticipantState() { flagBlock[7] = flagBlock[8] = flagBlock[9] = 2; }

void RecParticipantState::Write(std::vector<BYTE>& out, const BitmapCore* picture) const
{
    win::LeWriter w(out);
    w.U32(key);
    PutRecordText(out, id);
    w.U32(state1);
    w.U32(state2);
    w.Bytes(bytes3.data(), bytes3.size());
    w.Bytes(bytes2.data(), bytes2.size());
    w.Bytes(flagBlock.data(), flagBlock.size());
    w.U32(state3);
    w.Bytes(flags6.data(), flags6.size());
    PutRecordText(out, name);
    w.U32(state4);
    w.U32(state5);
    w.U8(pictureFollows ? 1 : 0);
    if (pictureFollows) {
        if (picture)
            WritePicture(out, *picture);
        else
            w.U32(0);
    }
}

void RecParticipantState::Read(CRecordReader& in)
{
    key = in.ReadInt32();
    id = in.ReadText();
    state1 = in.ReadInt32();
    state2 = in.ReadInt32();
    in.ReadBytes(bytes3.data(), DWORD(bytes3.size()));
    in.ReadBytes(bytes2.data(), DWORD(bytes2.size()));
    in.ReadBytes(flagBlock.data(), DWORD(flagBlock.size()));
    state3 = in.ReadInt32();
    in.ReadBytes(flags6.data(), DWORD(flags6.size()));
    name = in.ReadText();
    state4 = in.ReadInt32();
    state5 = in.ReadInt32();
    pictureFollows = in.ReadByte() != 0;
    if (pictureFollows)
        picture.ReadPicture(in);
}

void RecVideoFrame::Read(CRecordReader& in)
{
    key = in.ReadInt32();
    kind = in.ReadInt32();
    if (kind != kRecFrameCodecChange && kind != kRecFrameEncoded && kind != kRecFrameStopped)
        RaiseHResult(E_INVALIDARG);
    codec = in.ReadInt32();
    layout = in.ReadInt32();
    format = in.ReadInt32();
    const DWORD length = in.ReadInt32();
    flags = in.GetVersion() == kRecordingVersionNoFlags ? 0 : in.ReadByte();
    in.Need(length);
    data.resize(length);
    if (length)
        in.ReadBytes(data.data(), length);
}

void CRecordReader::ReadRecord(RecRecord& out)
{
    out.time = ReadInt32();
    if (out.time == 0)
        out.time = 1;
    ReadTypeAndBody(out);
}

void CRecordReader::ReadTypeAndBody(RecRecord& out)
{
    out.type = ReadByte();
    if (!IsRecordType(out.type))
        RaiseHResult(E_INVALIDARG);
    switch (out.type) {
    case kRecDesktopFrame:
    case kRecStartRecording:
        out.key = ReadInt32();
        out.flag1 = ReadByte();
        out.flag2 = ReadByte();
        break;
    case kRecClientUp:
    case kRecClientDown:
    case kRecMinimize:
    case kRecRestore:
    case kRecZoom:
    case kRecClientStatus:
        out.key = ReadInt32();
        out.value = ReadInt32();
        break;
    case kRecLeaveSession:
    case kRecStopConnect:
    case kRecStopSwitchingRenderMode:
    case kRecEngineActivated:
    case kRecRenderModeSwitch:
        out.key = ReadInt32();
        break;
    case kRecAddUI:
        out.key = ReadInt32();
        out.ui.Read(*this);
        out.value = ReadInt32();
        break;
    case kRecRemoveUI:
        out.key = ReadInt32();
        out.value = ReadInt32();
        break;
    case kRecReplaceUI:
        out.key = ReadInt32();
        out.ui.Read(*this);
        out.value = ReadInt32();
        out.value2 = ReadInt32();
        break;
    case kRecAudio: {
        const DWORD length = ReadInt32();
        Need(length);
        out.audio.resize(length);
        if (length)
            ReadBytes(out.audio.data(), length);
        break;
    }
    case kRecUserState:
        out.user = RecParticipantState();
        out.user.Read(*this);
        break;
    case kRecVideoFrame:
        out.frame.Read(*this);
        break;
    case kRecEngineCreated:
        out.key = ReadInt32();
        out.value = ReadInt32();
        if (out.value != kRecEngine3DRoom && out.value != kRecEngineFlat && out.value != kRecEngineSameA &&
            out.value != kRecEngineSameB)
            RaiseHResult(E_INVALIDARG);
        break;
    case kRecCallState:
        out.key = ReadInt32();
        out.callState.Read(*this);
        break;
    default: // the reserved types, the end, the checkpoint end and the start have no body
        break;
    }
}
