#include "devices/InPlacePins.h"

HRESULT CReconnectingInPin::ReceiveConnection(IPin* connector, const CMediaType* mt)
{
    if (!connector || !mt)
        return E_POINTER;
    video::CAutoLock lock(*m_pLock);
    HRESULT hr = CheckConnection(connector, mt);
    if (FAILED(hr))
        return hr;
    connector->AddRef();
    if (m_Connected)
        m_Connected->Release();
    m_Connected = connector;
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        m_Connected->Release();
        m_Connected = nullptr;
        BreakConnect();
    }
    return hr;
}

HRESULT CReconnectingInPin::GetMediaType(int position, CMediaType* out)
{
    CMediaType empty;
    empty.lSampleSize = 1;
    empty.majortype = OfferedMajorType();
    return video::OfferSingleType(position, empty, out);
}

HRESULT CReconnectingInPin::EnumMediaTypes(std::vector<CMediaType>* out)
{
    video::CTransInPlaceOutputPin* o = m_pTIPFilter->OutputPin();
    if (out && o && o->GetConnected())
        return o->GetConnected()->EnumMediaTypes(out);
    return CBasePin::EnumMediaTypes(out);
}
