// I/O completion ports: a queue of completion packets that any number of threads take from.
// Packets come from PostQueuedCompletionStatus and, for handles associated with the port, from the
// layer that performs their I/O (it installs an association hook and posts through PostIo).
#pragma once

#include "platform/threads/Handle.h"

#include <memory>

struct OVERLAPPED {
    ULONG_PTR Internal = 0;
    ULONG_PTR InternalHigh = 0;
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = nullptr;
};

// One packet taken by GetQueuedCompletionStatusEx. `Internal` is the packet's result: 0 for success,
// else the Win32 error that GetQueuedCompletionStatus would report with a FALSE result.
struct OVERLAPPED_ENTRY {
    ULONG_PTR lpCompletionKey = 0;
    OVERLAPPED* lpOverlapped = nullptr;
    ULONG_PTR Internal = 0;
    DWORD dwNumberOfBytesTransferred = 0;
};

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline constexpr DWORD ERROR_ABANDONED_WAIT_0 = 735;

namespace win {

class CompletionPortObject;

// Associates an I/O handle with a port so that its completions are posted there with `key`.
// Returns false (last error set) when the handle cannot be associated.
using PortAssociateHook = bool (*)(HANDLE file, const std::shared_ptr<CompletionPortObject>& port, ULONG_PTR key);
void SetPortAssociateHook(PortAssociateHook hook);

// Posts the completion of a real I/O operation: `error` 0 for success, else the Win32 error that
// GetQueuedCompletionStatus reports with a FALSE result.
void PostIo(const std::shared_ptr<CompletionPortObject>& port, DWORD bytes, ULONG_PTR key, OVERLAPPED* ov,
            DWORD error);
// Several completions posted in their order at once: one lock and at most one wake for them all.
struct IoPacket {
    DWORD bytes;
    ULONG_PTR key;
    OVERLAPPED* ov;
    DWORD error;
};
void PostIo(const std::shared_ptr<CompletionPortObject>& port, const IoPacket* packets, size_t count);

// A port's inline runner: what its takers do with one packet, which the I/O layer may call itself on
// the thread that finished the operation, for handles whose handlers never block (see the socket
// layer's SetInlineCompletions). Null (the default) for none; a port's user that installs one clears it
// before it stops taking packets.
using InlineRunner = void (*)(const OVERLAPPED_ENTRY& packet);
void SetInlineRunner(HANDLE port, InlineRunner runner);
// Runs `packet` through `port`'s inline runner; false (nothing done) when the port has none.
bool RunInline(const std::shared_ptr<CompletionPortObject>& port, const IoPacket& packet);

// A port held by its object rather than its handle, for a user that posts and waits on one port all
// the time (a thread pool) and need not look the handle up in the process-wide table for each call.
// Post and Get behave as PostQueuedCompletionStatus and GetQueuedCompletionStatus on the handle.
class PortRef {
public:
    explicit PortRef(HANDLE port);
    explicit operator bool() const { return m_port != nullptr; }
    BOOL Post(DWORD bytes, ULONG_PTR key, OVERLAPPED* ov) const;
    BOOL Get(DWORD* bytes, ULONG_PTR* key, OVERLAPPED** ov, DWORD milliseconds) const;
    BOOL GetEx(OVERLAPPED_ENTRY* entries, ULONG count, ULONG* removed, DWORD milliseconds) const;

private:
    std::shared_ptr<CompletionPortObject> m_port;
};

} // namespace win

// `file` INVALID_HANDLE_VALUE with no port: a new port (`concurrency` is accepted and ignored).
// Otherwise associates `file` with `existingPort` through the hook and returns the port.
HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existingPort, ULONG_PTR key, DWORD concurrency);
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, OVERLAPPED* ov);
// TRUE with a successful packet. FALSE with *ov set: a failed I/O packet (last error = its error).
// FALSE with *ov null: nothing arrived within `milliseconds` (last error WAIT_TIMEOUT).
BOOL GetQueuedCompletionStatus(HANDLE port, DWORD* bytes, ULONG_PTR* key, OVERLAPPED** ov, DWORD milliseconds);
// Takes the packets queued, up to `count` (and at most 64 a call), in their order, waiting for the
// first as GetQueuedCompletionStatus does: TRUE with *removed set, FALSE (WAIT_TIMEOUT) when none came.
// Failed packets come as entries too, their error in Internal. `alertable` is ignored.
BOOL GetQueuedCompletionStatusEx(HANDLE port, OVERLAPPED_ENTRY* entries, ULONG count, ULONG* removed,
                                 DWORD milliseconds, BOOL alertable);
