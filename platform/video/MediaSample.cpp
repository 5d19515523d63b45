#include "platform/video/MediaSample.h"

namespace video {
namespace {
// Answers QueryInterface for an object with one interface besides IUnknown.
template <class I>
HRESULT QuerySingle(I* self, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == I::kIID) {
        self->AddRef();
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
} // namespace

// ---- CMediaSample -----------------------------------------------------------------------------

HRESULT CMediaSample::QueryInterface(REFIID iid, void** out)
{
    if (out && iid == IMediaSample2::kIID) {
        AddRef();
        *out = static_cast<IMediaSample2*>(this);
        return S_OK;
    }
    return QuerySingle<IMediaSample>(this, iid, out);
}

HRESULT CMediaSample::GetProperties(AM_SAMPLE2_PROPERTIES* out)
{
    if (!out)
        return E_POINTER;
    *out = m_props;
    return S_OK;
}

HRESULT CMediaSample::SetProperties(const AM_SAMPLE2_PROPERTIES* in)
{
    if (!in)
        return E_POINTER;
    m_props = *in;
    return S_OK;
}

ULONG CMediaSample::AddRef() { return ++m_refs; }

ULONG CMediaSample::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        m_allocator->Return(this);
    return left;
}

void CMediaSample::ResetForLoan()
{
    m_actual = 0;
    m_start.reset();
    m_end.reset();
    m_mediaStart.reset();
    m_mediaEnd.reset();
    m_sync = m_preroll = m_discontinuity = false;
    m_type.reset();
    m_props = {};
}

HRESULT CMediaSample::GetPointer(BYTE** out)
{
    if (!out)
        return E_POINTER;
    *out = m_buffer.data();
    return S_OK;
}

LONG CMediaSample::GetSize() { return static_cast<LONG>(m_buffer.size()); }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!start || !end)
        return E_POINTER;
    if (!m_start)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = *m_start;
    if (!m_end) {
        *end = *m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *end = *m_end;
    return S_OK;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end)
{
    if (!start) { // no times at all
        m_start.reset();
        m_end.reset();
        return S_OK;
    }
    m_start = *start;
    m_end = end ? std::optional<REFERENCE_TIME>(*end) : std::nullopt;
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return m_sync ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL sync)
{
    m_sync = sync != FALSE;
    return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return m_preroll ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL preroll)
{
    m_preroll = preroll != FALSE;
    return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity)
{
    m_discontinuity = discontinuity != FALSE;
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_actual; }

HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    if (length < 0 || length > GetSize())
        return E_INVALIDARG;
    m_actual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(CMediaType* out)
{
    if (!out)
        return E_POINTER;
    if (!m_type)
        return S_FALSE;
    *out = *m_type;
    return S_OK;
}

HRESULT CMediaSample::SetMediaType(const CMediaType* type)
{
    m_type = type ? std::optional<CMediaType>(*type) : std::nullopt;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end)
{
    if (!start || !end)
        return E_POINTER;
    if (!m_mediaStart)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *start = *m_mediaStart;
    *end = m_mediaEnd.value_or(*m_mediaStart);
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(const LONGLONG* start, const LONGLONG* end)
{
    if (!start) {
        m_mediaStart.reset();
        m_mediaEnd.reset();
        return S_OK;
    }
    if (!end)
        return E_POINTER;
    m_mediaStart = *start;
    m_mediaEnd = *end;
    return S_OK;
}

// ---- CMemAllocator ----------------------------------------------------------------------------

CMemAllocator* CMemAllocator::Create() { return new CMemAllocator(); }

HRESULT CMemAllocator::QueryInterface(REFIID iid, void** out)
{
    return QuerySingle<IMemAllocator>(this, iid, out);
}

ULONG CMemAllocator::AddRef() { return ++m_refs; }

ULONG CMemAllocator::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    if (request->cBuffers <= 0 || request->cbBuffer <= 0 || request->cbPrefix < 0 || request->cbAlign < 0)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    if (m_committed || m_free.size() != m_samples.size())
        return VFW_E_WRONG_STATE;
    m_props = *request;
    if (m_props.cbAlign == 0)
        m_props.cbAlign = 1;
    *actual = m_props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *out = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    std::lock_guard lock(m_lock);
    if (m_props.cBuffers <= 0 || m_props.cbBuffer <= 0)
        return VFW_E_SIZENOTSET;
    if (m_committed)
        return S_OK;
    // Buffers are made again only when their size changed and none is lent out.
    const bool reshape = m_samples.size() != static_cast<size_t>(m_props.cBuffers) ||
                         (!m_samples.empty() && m_samples.front()->m_buffer.size() != static_cast<size_t>(m_props.cbBuffer));
    if (reshape && m_free.size() == m_samples.size()) {
        m_samples.clear();
        m_free.clear();
        for (LONG i = 0; i < m_props.cBuffers; ++i) {
            auto s = std::make_unique<CMediaSample>();
            s->m_allocator = this;
            s->m_buffer.assign(static_cast<size_t>(m_props.cbBuffer), 0);
            m_free.push_back(s.get());
            m_samples.push_back(std::move(s));
        }
    }
    m_committed = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit()
{
    {
        std::lock_guard lock(m_lock);
        m_committed = false;
    }
    m_freed.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** out, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CMediaSample* s = nullptr;
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (!m_committed)
                return VFW_E_NOT_COMMITTED;
            if (!m_free.empty())
                break;
            if (flags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            // Woken by a returned buffer or by Decommit.
            m_freed.wait(lock);
        }
        s = m_free.back();
        m_free.pop_back();
    }
    s->ResetForLoan();
    if (start)
        s->SetTime(start, end);
    AddRef(); // a lent buffer keeps its allocator alive
    s->m_refs = 1;
    *out = s;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) { return sample ? S_OK : E_POINTER; }

void CMemAllocator::Return(CMediaSample* s)
{
    {
        std::lock_guard lock(m_lock);
        m_free.push_back(s);
    }
    m_freed.notify_one();
    Release();
}

bool CMemAllocator::IsCommitted()
{
    std::lock_guard lock(m_lock);
    return m_committed;
}

int CMemAllocator::Outstanding()
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_samples.size() - m_free.size());
}

} // namespace video
