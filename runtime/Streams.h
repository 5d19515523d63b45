// Byte streams: the sequential stream interface and its family (memory window, buffer queue, growing
// buffer, byte counter, file, transforming stream), the mutator interface the transforming stream
// drives, and the read and copy helpers every reader of length-prefixed data uses.
//
// Streams raise SYSUtilsException on failure and are used by one thread at a time.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/StrRef.h"
#include "runtime/SysUtils.h"

namespace SYSUtils {

// A byte block with the free room around it in its holder's block: readers never touch the rooms,
// writers may append into the tail room.
struct BufferSpan {
    BufferRef buffer;
    DWORD headRoom = 0;
    DWORD tailRoom = 0;
};

struct IStreamSeq : IUnknown {
    static constexpr IID kIID = MakeGuid("1FB1B041-B17D-4A43-A815-016D16DE643C");
    // Consumes all `length` bytes or raises.
    virtual void Write(const void* data, DWORD length) = 0;
    // Up to `length` bytes; fewer means the data ends there. A null buffer skips the bytes.
    virtual DWORD Read(void* buffer, DWORD length) = 0;
};

struct IStreamRandomAccess : IStreamSeq {
    static constexpr IID kIID = MakeGuid("7E60D475-E605-4C15-8CBB-1BDB670341C0");
    // Bytes that can still be read.
    virtual DWORD GetSize() = 0;
    // Copies `length` bytes starting `offset` bytes after the read position, consuming nothing.
    virtual void ReadAt(void* buffer, DWORD length, DWORD offset) = 0;
};

// A window over memory the caller owns (SetBuffer with the caller's buffer and capacity): writes fill
// it from the start and GetSize reports the room still free; a write beyond it raises E_INVALIDARG.
struct IStreamMem : IStreamRandomAccess {
    static constexpr IID kIID = MakeGuid("B4E3482D-A816-45AA-98C3-49BD946ECFA8");
    virtual void SetBuffer(const BufferRef& buffer) = 0;
    virtual void GetBuffer(BufferRef& out) = 0;
};

struct IStreamBufList : IStreamRandomAccess {
    static constexpr IID kIID = MakeGuid("F9FFEB17-0FC9-4C63-A4CF-0AA528226390");
    virtual DWORD AppendBuffer(const BufferSpan& span) = 0;
    virtual void GetFirstBuffer(BufferSpan& out) = 0;
    virtual void DropFirstBuffer() = 0;
};

struct IStreamBufSolid : IStreamRandomAccess {
    static constexpr IID kIID = MakeGuid("B001B304-29C9-4EC6-9A79-2AACE55B64A2");
    virtual void SetBuffer(const BufferSpan& span) = 0;
    virtual void GetBuffer(BufferSpan& out) = 0;
};

struct IStreamSeqChain : IStreamSeq {
    static constexpr IID kIID = MakeGuid("6C74E5A6-C9EC-43A3-AFA0-25A1BBB7EC1A");
    virtual void SetInner(IStreamSeq* inner) = 0;
    // No reference added.
    virtual IStreamSeq* GetInner() = 0;
};

// Also the length-limited reader over its inner stream: SetCount sets the limit, reads stop there,
// GetCount tells what is left and SkipLeft reads it away.
struct IStreamSizeCounter : IStreamSeqChain {
    static constexpr IID kIID = MakeGuid("354AC91B-3A3A-4123-A925-48F9EDBBDA67");
    virtual void SetCount(DWORD count) = 0;
    virtual DWORD GetCount() = 0;
};

// A byte transformation between a source and a target stream.
struct IMutator : IUnknown {
    static constexpr IID kIID = MakeGuid("974C9CD4-6FDF-435C-A117-D95FF86F2119");
    // Forgets the transformation state.
    virtual void Reset() = 0;
    // End of the data: writes what is held back and any end marker; tells whether the data ended cleanly.
    virtual bool Flush(IStreamSeq* target) = 0;
    // Pull mode (source set): reads from the source and writes about `limit` bytes to the target.
    // Push mode (no source): transforms `length` bytes at `data` into the target; a non-zero limit also
    // pushes out what would otherwise be held back.
    virtual void Transform(IStreamSeq* source, const void* data, DWORD length, IStreamSeq* target, DWORD limit) = 0;
};

struct IStreamMutator : IStreamSeqChain {
    static constexpr IID kIID = MakeGuid("2A6CF86C-3DF3-40DF-AE57-1EE7EF35F1AD");
    virtual void SetReadMutator(IMutator* mutator) = 0;
    virtual IMutator* GetReadMutator() = 0; // no reference added
    virtual void SetWriteMutator(IMutator* mutator) = 0;
    virtual IMutator* GetWriteMutator() = 0; // no reference added
};

struct IStreamFile : IStreamRandomAccess {
    static constexpr IID kIID = MakeGuid("9D18FC78-C3B8-4015-8D61-ACBC70A7E248");
    virtual DWORD IoControl(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength) = 0;
    // Closes the current handle and keeps `handle`.
    virtual void Attach(HANDLE handle) = 0;
    using IFactory = IStreamFileFactory;
};

struct IHandle : IUnknown {
    static constexpr IID kIID = MakeGuid("32E1B131-55D3-428A-95DA-EF97B091E6F8");
    virtual HANDLE GetHandle() = 0;
};

// Creation routines of the stream classes (for their class-factory records).
void CreateStreamMemObject(REFIID iid, void** out);         // record 10, IStreamMem
void CreateStreamBufListObject(REFIID iid, void** out);     // record 5, IStreamBufList
void CreateStreamBufSolidObject(REFIID iid, void** out);    // record 6, IStreamBufSolid
void CreateStreamSizeCounterObject(REFIID iid, void** out); // record 7, IStreamSizeCounter
void CreateStreamMutatorObject(REFIID iid, void** out);     // record 4, IStreamMutator

// New, empty streams through their records (the runtime is started first). `out` is released and
// receives the new stream with one reference.
void NewStreamMem(IStreamMem** out);
void NewStreamBufList(IStreamBufList** out);
void NewStreamBufSolid(IStreamBufSolid** out);
void NewStreamSizeCounter(IStreamSizeCounter** out);
void NewStreamMutator(IStreamMutator** out);

// The generic object's file-stream factory without an added reference (starts the runtime).
IStreamFileFactory* GetStreamFileFactory();
// Forces what was written through a file stream to disk (before a rename makes it the real file);
// raises the system error when that fails. A stream without a handle is left alone.
void FlushStreamFileToDisk(IStreamFile* file);

// Reads until `count` bytes arrived; false as soon as a read returns nothing.
bool ReadFull(IStreamSeq* stream, void* buffer, DWORD count);
// ReadFull that raises E_FAIL (IStreamSeq IID, context 1) when the data ends early.
void ReadExact(IStreamSeq* stream, void* buffer, DWORD count);
// Reads away what is left of a length-limited reader's budget; returns the bytes skipped (fewer when
// the inner stream ends first).
DWORD SkipLeft(IStreamSizeCounter* reader);
// Moves up to `count` bytes from `source` to `target` in pieces of at most 1,024; returns the bytes moved.
DWORD CopyStream(IStreamSeq* target, IStreamSeq* source, DWORD count);

} // namespace SYSUtils
