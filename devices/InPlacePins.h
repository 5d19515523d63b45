// The input pin shape the system's in-place filters share: an upstream filter may connect it again
// with a new type at any time (already connected or not stopped), and it offers one empty type of a
// given major type until its output is connected.
#pragma once

#include "platform/video/TransInPlace.h"

class CReconnectingInPin : public video::CTransInPlaceInputPin {
public:
    using CTransInPlaceInputPin::CTransInPlaceInputPin;

    // CheckMediaType (any answer but S_OK refuses: VFW_E_TYPE_NOT_ACCEPTED for a success code), then
    // the type is set and CompleteConnect runs; a failure in those two breaks the connection.
    HRESULT ReceiveConnection(IPin* connector, const CMediaType* mt) override;
    // Position 0: an empty type of OfferedMajorType(); above: VFW_S_NO_MORE_ITEMS.
    HRESULT GetMediaType(int position, CMediaType* out) override;
    // The downstream pin's types while the output is connected, else this pin's own.
    HRESULT EnumMediaTypes(std::vector<CMediaType>* out) override;

protected:
    virtual GUID OfferedMajorType() = 0;
};
