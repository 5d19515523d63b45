// Packets of a shared desktop into decoded pictures. The sharing side cuts every coded picture into
// chunks; the media-session client hands each received chunk on as a CVideoFrame (frame number in the
// high 16 bits of m_dwFrameId, chunk number in the low 16, FF_KEY_FRAME / FF_FIRST_FRAME /
// FF_LAST_FRAME in m_bFlags, the picture size in m_nWidth / m_nHeight, the codec id in m_nType, the
// chunk's bytes as its data). The manager collects the chunks of each picture, delivers complete
// pictures in frame order, gives up a picture that cannot complete in time, then waits for a key frame,
// and decodes every delivered picture into a bottom-up 24-bit RGB frame for the desktop-view engines.
// What a sender can make it hold is bounded: every collected chunk counts with its bookkeeping against
// one budget for all pictures, and a chunk number comes once a picture.
#pragma once

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

class CVideoDecoder;

class CDesktopFrameMgr : public CAObject {
public:
    // At most this many pictures are collected at once; a new one beyond it drops the lowest-numbered.
    static constexpr size_t kMaxFrames = 100;
    // An incomplete first picture is given up while more than this many wait.
    static constexpr size_t kMaxWaiting = 3;
    // The decoders' largest picture side.
    static constexpr int kMaxSide = 4096;
    // What a coded picture may take beyond its raw size (headers of small pictures).
    static constexpr uint64_t kCodedSlack = 64 * 1024;
    // At most this many chunks a picture (every chunk number once).
    static constexpr size_t kMaxPackets = 65536;

    explicit CDesktopFrameMgr(LONG sourceId);
    ~CDesktopFrameMgr() override;
    CDesktopFrameMgr(const CDesktopFrameMgr&) = delete;
    CDesktopFrameMgr& operator=(const CDesktopFrameMgr&) = delete;

    // (Re)starts for pictures of that size and codec id (1 H.264, 2 VP6, 3 VP7, 11 VP8): drops everything
    // collected, makes a new decoder and waits for a key frame. False, and the manager stays stopped,
    // for a side of 0 or beyond kMaxSide and for a codec without a decoder.
    virtual bool Start(int width, int height, int codec);
    // Drops the decoder and everything collected; packets are ignored until the next Start.
    virtual void Stop();
    // Decodes one assembled picture into a new RGB frame of the assembled size; none when the decoder
    // gives no picture or one that is not of the size Start set.
    virtual CObjPtr<CVideoFrame> Decode(CVideoFrame* assembled);

    // Files a copy of one received packet's chunk. A chunk number already collected for its picture is
    // dropped; past the budget of all pictures the oldest picture goes.
    void AddPacket(CVideoFrame* packet);
    // The next decoded picture when the first collected one is complete; none otherwise.
    CObjPtr<CVideoFrame> Read();

    LONG GetSourceId() const { return m_nSourceId; }
    bool IsStarted() const;
    bool IsWaitingForKey() const;
    // The numbers of the pictures being collected, in delivery order.
    std::vector<WORD> GetPendingFrameNumbers() const;
    // What the collected pictures hold: their chunks, and the bytes they count against the budget.
    size_t GetPendingPacketCount() const;
    uint64_t GetPendingBytes() const;
    // The bytes all pictures being collected may hold together: twice one raw picture of the started
    // size (and the slack of one coded picture).
    uint64_t GetPendingBudget() const;
    // What one collected chunk of `payload` bytes counts: its bytes and its bookkeeping.
    static uint64_t PacketCost(DWORD payload);

    // The packet fields as the receive path packs them.
    static WORD PacketFrameNumber(const CVideoFrame& packet) { return WORD(packet.m_dwFrameId >> 16); }
    static WORD PacketSequenceNumber(const CVideoFrame& packet) { return WORD(packet.m_dwFrameId & 0xFFFF); }
    // Whether picture number `a` comes before `b`: 16-bit serial order, so that numbering goes on across
    // 65535 -> 0.
    static bool FrameBefore(WORD a, WORD b) { return int16_t(WORD(a - b)) < 0; }

private:
    // One collected chunk: its flags and a copy of its bytes, exactly as long as they are.
    struct PendingPacket {
        BYTE m_bFlags = 0;
        std::vector<BYTE> m_data;
    };
    using PacketMap = std::map<WORD, PendingPacket>;
    // The chunk counter runs on across pictures, so a picture's chunks may run across 65535 -> 0: they
    // are ordered and counted from the picture's first chunk (the first one flagged so) on, modulo 65,536.
    struct PendingFrame {
        WORD m_wFrameNum = 0;
        WORD m_wWidth = 0;
        WORD m_wHeight = 0;
        uint64_t m_qwBytes = 0;                     // the PacketCost of its chunks
        bool m_bRepeatLogged = false;               // a repeated chunk number was logged
        bool m_bHasFirst = false;                   // a chunk flagged first has come
        WORD m_wFirstSeq = 0;                       // that chunk's number
        PacketMap m_packets;                        // by sequence number
    };
    using FrameList = std::list<PendingFrame>;

    FrameList::iterator FindFrame(WORD frameNum);
    void InsertPacket(PendingFrame& frame, const CVideoFrame& packet, uint64_t cost);
    // Drops one collected picture and what it counted.
    FrameList::iterator DropFrame(FrameList::iterator frame);
    // The picture's first chunk, and the chunk furthest from it in its order; end() without a first.
    static PacketMap::const_iterator FirstChunk(const PendingFrame& frame);
    static PacketMap::const_iterator LastChunk(const PendingFrame& frame);
    // A first chunk, every chunk number from it on to a chunk flagged last, and no other.
    static bool IsComplete(const PendingFrame& frame);
    CObjPtr<CVideoFrame> AssembleFrame(const PendingFrame& frame) const;
    // The bytes (and packets) one collected picture of the started size may take.
    uint64_t MaxFrameBytes() const;
    void StopLocked();

    const LONG m_nSourceId;
    FrameList m_frames; // ascending by frame number (serial order)
    uint64_t m_qwPendingBytes = 0; // the PacketCost of every collected chunk
    mutable CriticalSection m_cs;
    bool m_bWaitForKey = true;
    bool m_bStarted = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::unique_ptr<CVideoDecoder> m_pDecoder;
};
