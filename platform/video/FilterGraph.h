// The filter graph: the filters of one capture or decode chain by name, the connections between their
// pins, and the state they move through together (downstream filters first, so that a filter never
// receives samples before it can take them). Also the stream-configuration face that camera sources
// answer with their capabilities.
#pragma once

#include "platform/video/Filter.h"

#include <condition_variable>
#include <vector>

struct IFilterGraph : IUnknown {
    static constexpr IID kIID = MakeGuid("56A8689F-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // The filters in the order they were added, each a reference for the caller.
    virtual HRESULT EnumFilters(std::vector<IBaseFilter*>* out) = 0;
    // The filter of exactly that name (case-sensitive); VFW_E_NOT_FOUND when there is none.
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) = 0;
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const CMediaType* mt) = 0;
    // Breaks a connection and makes it again, letting the pins agree a new type.
    virtual HRESULT Reconnect(IPin* pin) = 0;
    // Breaks the connection on the pin's side only.
    virtual HRESULT Disconnect(IPin* pin) = 0;

protected:
    ~IFilterGraph() = default;
};

struct IGraphBuilder : IFilterGraph {
    static constexpr IID kIID = MakeGuid("56A868A9-0AD4-11CE-B03A-0020AF0BA770");
    // Connects two pins on any type both accept. No converters are inserted between them.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
    static constexpr IID kIID = MakeGuid("56A868B1-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // Waits up to `milliseconds` for every filter to settle; VFW_S_STATE_INTERMEDIATE when one has not.
    virtual HRESULT GetState(LONG milliseconds, FILTER_STATE* out) = 0;

protected:
    ~IMediaControl() = default;
};

// One capture format of a camera: the limits of its picture and frame time.
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid = FORMAT_VideoInfo;
    LONG MinOutputWidth = 0, MinOutputHeight = 0, MaxOutputWidth = 0, MaxOutputHeight = 0;
    REFERENCE_TIME MinFrameInterval = 0;
    REFERENCE_TIME MaxFrameInterval = 0;
};

struct IAMStreamConfig : IUnknown {
    static constexpr IID kIID = MakeGuid("C6E13340-30AC-11D0-A18C-00A0C9118956");
    // The format the pin connects with from now on (checked against its capabilities).
    virtual HRESULT SetFormat(const CMediaType* mt) = 0;
    virtual HRESULT GetFormat(CMediaType* out) = 0;
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    virtual HRESULT GetStreamCaps(int index, CMediaType* mt, VIDEO_STREAM_CONFIG_CAPS* caps) = 0;

protected:
    ~IAMStreamConfig() = default;
};

namespace video {

// A new, empty filter graph answering IGraphBuilder (one reference for the caller); its
// IMediaControl comes from QueryInterface.
IGraphBuilder* CreateFilterGraph();

// The `number`-th pin (from 0) of `dir` on `filter`; `unconnected` 1 counts only unconnected pins,
// 0 only connected ones, -1 any. VFW_E_NOT_FOUND when there is none.
HRESULT FindFilterPin(IBaseFilter* filter, PIN_DIRECTION dir, int number, int unconnected, IPin** out);

// The first output pin of `filter` that answers IAMStreamConfig (a reference); E_NOINTERFACE when none.
HRESULT FindStreamConfigPin(IBaseFilter* filter, IAMStreamConfig** out);

} // namespace video
