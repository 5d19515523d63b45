// Interfaces that the runtime's servers (network objects and the like) answer: an events sink
// setter, the serial processor they run on, and the error sink every server's events include.
#pragma once

#include "runtime/SysUtils.h"

namespace SYSUtils {

struct ITaskProcessorSerial;

struct IEventsNotifier : IUnknown {
    static constexpr IID kIID = MakeGuid("7EAC6334-A1A9-4E01-94AC-C0F597E50A62");
    virtual void SetEvents(IUnknown* events) = 0;
    // The events interface, no reference added.
    virtual IUnknown* GetEvents() = 0;
};

struct IServer : IEventsNotifier {
    static constexpr IID kIID = MakeGuid("9C6FF28E-9691-492B-9787-C7C997BAC9FA");

    struct IEvents : IUnknown {
        static constexpr IID kIID = MakeGuid("B4E9FB8E-AF3B-4972-BDB6-09AFD139BFA8");
        virtual void OnError(IErrorInfoEx* error) = 0;
    };

    // Replaces the serial processor (reference added, the old one released).
    virtual void SetProcessor(ITaskProcessorSerial* processor) = 0;
    // The serial processor, no reference added.
    virtual ITaskProcessorSerial* GetProcessor() = 0;
};

} // namespace SYSUtils
