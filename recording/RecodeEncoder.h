// The H.264 encoding of a conversion's pictures on a thread of its own, so that the replay of the
// next records (reading, decoding the participants' frames, drawing) goes on while a picture is
// encoded. Pictures are encoded in the order they are handed over and their frames go to "BufV" in
// that order, each as its clock (4 bytes), key-frame flag (4) and length (4) and the encoder's bytes.
// A picture that did not change is handed over again without a copy: the planes are shared with the
// encoding thread and never written while it may still read them.
#pragma once

#include "platform/win/WinTypes.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CVideoEncoder;
class CRecordFile;

namespace MovieMaker {

class RecodeEncoder {
public:
    // Starts the thread; the current picture is black (I420 of `width` x `height`). The encoded frames
    // go to `bufV` and are counted in `frames` and `bytes`, which the encoding thread touches only
    // between a Drain and the next Encode.
    RecodeEncoder(CVideoEncoder& encoder, CRecordFile& bufV, DWORD& frames, DWORD& bytes, DWORD width, DWORD height);
    // Stops the thread after the picture it is encoding; pictures still waiting are not encoded.
    ~RecodeEncoder();
    RecodeEncoder(const RecodeEncoder&) = delete;
    RecodeEncoder& operator=(const RecodeEncoder&) = delete;

    // The planes a new picture is converted into; they become the current picture, made from `source`
    // (an id of the caller's, not 0). Never planes the encoding thread still reads: their content is
    // undefined, the caller writes all of them.
    BYTE* NewPicture(int64_t source);
    // What the current picture was made from; 0 while it is the black one.
    int64_t CurrentSource() const { return m_source; }
    // Queues the current picture as the frame at `clock` ms; once six frames are waiting, waits until
    // two are left. A failure of an earlier frame (the encoder's, or writing "BufV") is raised here.
    void Encode(DWORD clock);
    // Waits until every queued frame is written; raises a failure as Encode does.
    void Drain();

private:
    struct Planes {
        std::vector<BYTE> bytes;
        int queued = 0; // frames waiting for these planes or being encoded from them
    };
    struct Job {
        Planes* planes;
        DWORD clock;
    };
    void Run();
    void EncodeOne(const Job& job);
    void RaiseFailure();

    CVideoEncoder& m_encoder;
    CRecordFile& m_bufV;
    DWORD& m_frames;
    DWORD& m_bytes;
    const size_t m_pictureBytes;

    std::mutex m_lock;
    std::condition_variable m_work; // the encoding thread waits for frames
    std::condition_variable m_room; // the replay waits for room in the queue, or for it to be done
    std::vector<std::unique_ptr<Planes>> m_planes;
    Planes* m_current = nullptr;
    int64_t m_source = 0;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

} // namespace MovieMaker
