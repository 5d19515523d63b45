#include "netutils/LayerHttp.h"

#include "netutils/NetSocketStream.h"
#include "netutils/TunnelMarshaller.h"
#include "runtime/Streams.h"

#include <map>

namespace NETUtils {

using SYSUtils::BufferRef;

SYSUtils::WStrRef LoadNetResText(UINT id)
{
    static const std::map<UINT, const WCHAR*> table = {
        {5009, u"Https Proxy Tunnel"},
        {5010, u"Proxy Server Error. Code=%d, Description="},
        {5011, u"Proxy Access Denied"},
    };
    auto it = table.find(id);
    if (it == table.end()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        SYSUtils::RaiseLastError();
    }
    return SYSUtils::WStrRef(it->second); // static text: no holder needed
}

CImplLayerHttp::CImplLayerHttp()
{
    // The embedded reader and writer are never freed by their own release.
    m_reader.AddRef();
    m_writer.AddRef();
}

CImplLayerHttp::~CImplLayerHttp() = default;

void* CImplLayerHttp::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerHttp::kIID)
        return static_cast<ILayerHttp*>(this);
    if (iid == ILayerSimple::kIID || iid == ILayerBase::kIID)
        return static_cast<ILayerSimple*>(this);
    return nullptr;
}

// ---- ILayerHttp ----------------------------------------------------------------------------------------------

void CImplLayerHttp::SetEvents(ILayerHttp::IEvents* events)
{
    CSerialLock lock(m_processor);
    m_events = events;
}

void CImplLayerHttp::SendHeader(IHttpHeader* header)
{
    if (!header)
        SYSUtils::RaiseError(E_POINTER, &ILayerHttp::kIID);
    ComPtr<CImplLayerHttp> hold(this);
    CSerialLock lock(m_processor);
    ComPtr<ITunnel> lower = m_lower;
    if (!lower)
        RaiseUnexpected(ILayerHttp::kIID);
    // A request means responses come back (and their framing depends on the method); a response
    // means requests do.
    m_reader.ExpectReplyTo(header);
    CImplHttpWriter::CStreamToTunnel<ITunnel> stream(lower);
    m_writer.SetStream(&stream);
    struct Clear {
        CImplHttpWriter& writer;
        ~Clear() { writer.SetStream(nullptr); }
    } clear{m_writer};
    m_writer.WriteHeader(header);
}

// ---- ILayerSimple --------------------------------------------------------------------------------------------

void CImplLayerHttp::Reset()
{
    ++m_generation;
    m_reader.Reset();
}

void CImplLayerHttp::Start()
{
    // No handshake of its own: open as soon as the tunnel below is.
    if (ComPtr<ILayerSimple::IEvents> context = m_context)
        context->OnTunnelState(StateOpen);
}

void CImplLayerHttp::ShutdownReceive()
{
    if (ComPtr<ITunnel> lower = m_lower)
        lower->ShutdownReceive();
    Reset();
}

void CImplLayerHttp::ShutdownSend()
{
    if (ComPtr<ITunnel> lower = m_lower)
        lower->ShutdownSend();
}

DWORD CImplLayerHttp::Send(const BufferRef* data)
{
    ComPtr<ITunnel> lower = m_lower;
    return lower ? lower->Send(data) : 0;
}

void CImplLayerHttp::SetEvents(ILayerSimple::IEvents* events)
{
    m_context = events;
    m_lower = events ? events->GetLower() : nullptr;
    m_processor = events ? events->GetProcessor() : nullptr;
}

void CImplLayerHttp::OnLowerData(const BufferRef* data)
{
    if (!data || data->Length() == 0)
        return;
    ComPtr<CImplLayerHttp> hold(this);
    BufferRef rest;
    m_reader.GetBuffer(rest);
    if (rest.Length() != 0) {
        // A partial line is left from the last buffer: parse it together with the new bytes.
        ComPtr<SYSUtils::IStreamBufSolid> joined;
        SYSUtils::NewStreamBufSolid(&joined);
        joined->Write(rest.Data(), rest.Length());
        joined->Write(data->Data(), data->Length());
        SYSUtils::BufferSpan span;
        joined->GetBuffer(span);
        m_reader.SetBuffer(span.buffer);
    } else {
        m_reader.SetBuffer(*data);
    }
    rest.Clear();

    try {
        ParseReceived();
    } catch (...) {
        // The message cannot be parsed on: forget it (and the caller's bytes) before failing.
        Reset();
        throw;
    }
}

void CImplLayerHttp::ParseReceived()
{
    // An event may reset the layer (a proxy that closes and reconnects); the loop then ends.
    const DWORD generation = m_generation;
    BufferRef rest;
    for (;;) {
        m_reader.GetBuffer(rest);
        const DWORD before = rest.Length();
        rest.Clear();

        if (m_reader.GetContentRemaining() == 0) {
            ComPtr<IHttpHeader> header;
            if (!m_reader.ReadHeader(&header))
                break;
            if (ComPtr<ILayerHttp::IEvents> events = m_events)
                events->OnHttpHeader(header);
            header.Reset();
            if (m_generation != generation)
                return;
        }

        BufferRef slice;
        m_reader.ReadContent(slice);
        if (slice.Length() != 0) {
            if (ComPtr<ILayerSimple::IEvents> context = m_context)
                context->OnTunnelDataIn(&slice);
            if (m_generation != generation)
                return;
        }

        if (m_reader.GetContentRemaining() == 0) {
            if (ComPtr<ILayerHttp::IEvents> events = m_events)
                events->OnHttpContentOver();
            if (m_generation != generation)
                return;
        }

        m_reader.GetBuffer(rest);
        const DWORD after = rest.Length();
        rest.Clear();
        if (after == before)
            break;
    }
    KeepUnparsedRest();
}

void CImplLayerHttp::KeepUnparsedRest()
{
    BufferRef rest;
    m_reader.GetBuffer(rest);
    if (rest.Length() == 0 || rest.Holder())
        return;
    // The bytes belong to the caller's block, which lives only for the call.
    BufferRef copy;
    TakeBlock(rest, copy);
    m_reader.SetBuffer(copy);
}

void CreateLayerHttpObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplLayerHttp>(iid, out); }

void CreateLayerHttp(ILayerHttp** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerHttp, CreateLayerHttpObject, out);
}

} // namespace NETUtils
