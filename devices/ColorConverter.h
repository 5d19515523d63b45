// The colour converter: an in-place filter that turns camera frames into the format and size the
// rest of the capture graph wants (a colour-format change, a resize of the centre crop that keeps
// the target's aspect, or the decoding of MJPEG frames), and passes samples through untouched when
// input and output agree.
#pragma once

#include "devices/ColorFormat.h"
#include "devices/InPlacePins.h"

#include <vector>

struct IColorConverter : IUnknown {
    static constexpr IID kIID = MakeGuid("F3BD19F0-1BED-4D8D-9E77-C7CA61D5F2D3");
    virtual HRESULT SetOutputType(const CMediaType* type) = 0;
    virtual HRESULT SetInputType(const CMediaType* type) = 0;

protected:
    ~IColorConverter() = default;
};

inline constexpr CLSID CLSID_ColorConverter = MakeGuid("C6E75529-2153-486A-867A-4D893CFC38B2");

// The picture header of a video type: at byte 48 of a VideoInfo or MPEG1 block, at byte 72 of a
// VideoInfo2 or MPEG2 block. E_INVALIDARG for another major type, E_FAIL for another format or a
// block too short.
HRESULT GetBitmapHeader(const CMediaType& mt, BITMAPINFOHEADER* out);

class CColorConverter;

class CCConverterInPin final : public CReconnectingInPin {
public:
    explicit CCConverterInPin(CColorConverter* filter);

    HRESULT QueryId(std::u16string* out) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT GetAllocator(IMemAllocator** out) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out) override;
    HRESULT CheckStreaming() override;
    // Runs a re-setup after a size change under the filter lock, then the sample under the receive lock.
    HRESULT Receive(IMediaSample* sample) override;

protected:
    GUID OfferedMajorType() override;

private:
    CColorConverter* m_pConverter;
};

class CCConverterOutputPin final : public video::CTransInPlaceOutputPin {
public:
    explicit CCConverterOutputPin(CColorConverter* filter);
    ~CCConverterOutputPin() override;

    HRESULT QueryId(std::u16string* out) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* out) override;
    HRESULT EnumMediaTypes(std::vector<CMediaType>* out) override { return CBasePin::EnumMediaTypes(out); }
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CColorConverter* m_pConverter;
    IMemAllocator* m_pOwnAllocator = nullptr; // counted
};

class CColorConverter final : public video::CTransInPlaceFilter, public IColorConverter {
public:
    // Made with one reference held by the caller.
    static CColorConverter* Create();

    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT SetOutputType(const CMediaType* type) override;
    HRESULT SetInputType(const CMediaType* type) override;

    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT CheckOutputType(const CMediaType* mt);
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pin) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT Transform(IMediaSample*) override { return S_OK; }

    // Chooses the output type from the input's when none is set (RGB24 of the input size for MJPEG).
    void DeriveOutputType(const CMediaType* input);
    HRESULT SetupConversion(const CMediaType* input, const CMediaType* output);
    // Whether the input pin's picture size differs from the one the conversion was set up for.
    bool InputSizeChanged();
    HRESULT ConvertSample(IMediaSample* in, IMediaSample* out);

    const CMediaType& RequiredInputType() const { return m_mtIn; }
    const CMediaType& OutputType() const { return m_mtOut; }
    // Bytes of one frame of the output type (0: a format that cannot be written).
    DWORD OutputFrameBytes();
    CCConverterOutputPin* ConverterOutput() const { return static_cast<CCConverterOutputPin*>(m_pOutput); }

private:
    CColorConverter();
    ~CColorConverter() override;
    HRESULT CopyToOutput(IMediaSample* out);
    bool DecodeMjpeg(const BYTE* data, LONG length);

    CMediaType m_mtIn;
    CMediaType m_mtOut;
    // The conversion state.
    int m_inFormat = CF_NONE, m_outFormat = CF_NONE;
    LONG m_inWidth = 0, m_inHeight = 0, m_outWidth = 0, m_outHeight = 0;
    BITMAPINFOHEADER m_inHeader, m_outHeader;
    CropRect m_crop;
    bool m_bConvert = false;
    void* m_mjpeg = nullptr; // libturbojpeg decoder, for MJPEG input only
    std::vector<BYTE> m_decoded; // an MJPEG frame as bottom-up RGB24 of the input size
    std::vector<BYTE> m_frame;   // the output frame
    bool m_frameReady = false;
    bool m_bSampleSkipped = false;
};
