// A record-stream file ("VideoRec2", "VideoRec2Idx", and the conversion's files) behind a 64 KiB
// buffer, opened for writing or for reading at a given offset.
#pragma once

#include "recording/stream/RecordStream.h"
#include "runtime/ComPtr.h"
#include "runtime/Mutators.h"

#include <string>

class CRecordFile final : public IRecOutputStream {
public:
    static constexpr DWORD kBufferSize = 65536;

    CRecordFile() = default;
    ~CRecordFile();
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    // Opens (making it when missing) for writing, shared for reading, positioned at `offset` and cut
    // there. A failure raises the system's error.
    void OpenForWrite(const std::u16string& path, DWORD offset);
    // Opens an existing file for reading, shared for reading and writing, positioned at `offset`.
    // A failure raises the system's error.
    void OpenForRead(const std::u16string& path, DWORD offset);
    bool IsOpen() const { return m_stream.Get() != nullptr; }

    void Write(const BYTE* data, DWORD size) override;
    // The logical byte offset in the file: what was written or read, buffered or not.
    DWORD GetStreamPosition() override;

    // Up to `count` bytes; fewer at the end of the file.
    DWORD Read(void* buffer, DWORD count);
    // The buffered stream, for readers of the record stream.
    SYSUtils::IStreamSeq* Stream() { return m_stream.Get(); }
    // Bytes between the read position and the end of the file.
    ULONGLONG BytesLeft();

    // Hands the buffer to the file.
    void Flush();
    // Flush, then waits until the file's data is on the disk.
    void Sync();
    // Flushes and closes; nothing when closed.
    void Close();

private:
    HANDLE Handle();
    LONGLONG FilePointer();

    ComPtr<SYSUtils::IStreamFile> m_file;
    ComPtr<SYSUtils::IStreamMutator> m_stream;
    ComPtr<SYSUtils::IMutatorCache> m_cache;
    bool m_bWrite = false;
};

// The logical position of a record file; see CRecordFile::GetStreamPosition.
inline DWORD GetStreamPosition(CRecordFile& file) { return file.GetStreamPosition(); }
