// Counted objects handed to the main window's handlers through posted messages. The poster either
// adds a reference that the handler takes over, or lets the message itself hold the reference
// (PostCounted), so that it is released also when the message is never delivered (the window went
// first).
#pragma once

#include "platform/threads/MsgQueue.h"
#include "runtime/ObjPtr.h"

#include <memory>

// The object of a posted message, held; the reference the poster added for the handler is taken over
// (a reference the message holds stays with the message).
template <class T>
CObjPtr<T> TakePosted(T* object)
{
    CObjPtr<T> held(object);
    if (object && win::CurrentPayload().get() != static_cast<const void*>(static_cast<CAObject*>(object)))
        object->ReleaseObj();
    return held;
}
template <class T>
CObjPtr<T> TakePosted(LPARAM value)
{
    return TakePosted(reinterpret_cast<T*>(value));
}

// Posts `object` in lParam with one reference that the message holds until it is dispatched or
// dropped.
inline BOOL PostCounted(HWND window, UINT message, WPARAM wParam, CAObject* object)
{
    if (!object)
        return ::PostMessageW(window, message, wParam, 0);
    object->AddRefObj();
    std::shared_ptr<void> payload(object, [](void* p) { static_cast<CAObject*>(p)->ReleaseObj(); });
    return win::PostMessagePayload(window, message, wParam, std::move(payload));
}
