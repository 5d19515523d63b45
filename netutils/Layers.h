// Layer interfaces: protocol layers are written against these and turned into tunnels by the tunnel
// chainer. An extended layer (ILayerEx) sees the lower tunnel's events and state itself; a simple
// layer (ILayerSimple) only hears that the connection below is up, that data came in, that sending
// is possible again and shutdowns, while the chainer's wrapper keeps the lower tunnel's state for it.
#pragma once

#include "netutils/Tunnel.h"
#include "runtime/ThreadContainer.h"

namespace NETUtils {

struct ILayerBase : IUnknown {
    static constexpr IID kIID = MakeGuid("EB1356BB-F465-48C9-8794-681E7C6A1097");
};

struct ILayerEx : ILayerBase {
    static constexpr IID kIID = MakeGuid("D7C1EBEE-FEF3-4E3A-BD21-CD4A6280C6CD");

    // The chainer's side of an extended layer: the layer reports errors, its state and decoded data
    // through the three tunnel events, and reaches the chain's processor and the lower tunnel here.
    struct IEvents : ITunnel::IEvents {
        static constexpr IID kIID = MakeGuid("B305ED3D-5140-4CB7-BEDB-448E0FBC5501");
        // Replaces the chain's serial processor.
        virtual void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) = 0;
        // The chain's serial processor, no reference added: timers and tasks of the layer run there.
        virtual SYSUtils::ITaskProcessorSerial* GetProcessor() = 0;
        // The lower tunnel, no reference added.
        virtual ITunnel* GetLower() = 0;
        // Subscribes to (true) or unsubscribes from (false) the lower tunnel's events.
        virtual void AttachLower(bool attach) = 0;
        virtual bool IsLowerAttached() = 0;
    };

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("CC414B31-20F7-4D2E-AFE7-9930DEB7BE19");
        // A new tunnel in `result` (what it held is released) made of `layer` over `lower`.
        virtual void Create(ITunnel* lower, ILayerEx* layer, ITunnel** result) = 0;
    };

    // Stop and drop state.
    virtual void Close() = 0;
    // Start connecting (the layer connects the lower tunnel).
    virtual void Connect() = 0;
    virtual void ShutdownReceive() = 0;
    virtual void ShutdownSend() = 0;
    // Takes what it can now; returns the count.
    virtual DWORD Send(const SYSUtils::BufferRef* data) = 0;
    // The chainer's handler, or null.
    virtual void SetEvents(IEvents* events) = 0;
    // The lower tunnel's OnTunnelState, OnTunnelDataIn and OnError.
    virtual void OnLowerState(DWORD state) = 0;
    virtual void OnLowerData(const SYSUtils::BufferRef* data) = 0;
    virtual void OnLowerError(SYSUtils::IErrorInfoEx* error) = 0;
};

struct ILayerSimple : ILayerBase {
    static constexpr IID kIID = MakeGuid("64596AF3-01B8-4843-8EC3-D4A33AAB3DC1");

    // The wrapper's side of a simple layer: the three tunnel events carry the layer's errors, state
    // and decoded data upward.
    struct IEvents : ITunnel::IEvents {
        static constexpr IID kIID = MakeGuid("37006871-81B2-4F70-B9FC-19E73B6540F6");
        // The chain's serial processor (set, or read without a new reference).
        virtual void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) = 0;
        virtual SYSUtils::ITaskProcessorSerial* GetProcessor() = 0;
        // The lower tunnel to send through, no reference added.
        virtual ITunnel* GetLower() = 0;
    };

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("D60E2788-7487-40AC-98B4-5F3497605FCF");
        // A new tunnel in `result` (what it held is released) made of `layer` over `lower`.
        virtual void Create(ITunnel* lower, ILayerSimple* layer, ITunnel** result) = 0;
    };

    // Drop all protocol state (the connection went away).
    virtual void Reset() = 0;
    // The lower tunnel has just become fully open: begin the protocol (handshake, greeting).
    virtual void Start() = 0;
    // The receiving direction below has closed, or the user closed it.
    virtual void ShutdownReceive() = 0;
    // The user closes the sending direction, or it closed below.
    virtual void ShutdownSend() = 0;
    // User data to encode and send; returns the count taken.
    virtual DWORD Send(const SYSUtils::BufferRef* data) = 0;
    // The wrapper's events face, or null.
    virtual void SetEvents(IEvents* events) = 0;
    // The lower tunnel takes data again after being blocked.
    virtual void OnLowerWritable() = 0;
    // Bytes from the lower tunnel.
    virtual void OnLowerData(const SYSUtils::BufferRef* data) = 0;
};

} // namespace NETUtils
