// Reassembly of received video: a VideoFrameNode gathers the stream packets (fragments) of one frame in
// fragment order and turns a complete set into one CVideoFrame; a VideoFrameList keeps the nodes of the
// frames of one source that are still arriving, oldest first. Both belong to one receive thread.
#pragma once

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "netutils/AvsMessages.h"

#include <list>
#include <memory>

class VideoFrameNode {
public:
    // Fragment indices are one byte; 255 is never sent, so a node holds at most 255 fragments.
    static constexpr int kMaxFragments = 255;

    // A node for the frame of `first`, holding it.
    static std::unique_ptr<VideoFrameNode> Create(CAvsMsg_VIDEO_STREAM* first);

    // Adds a fragment of this frame in index order; a duplicate index, another frame's fragment or a
    // malformed fragment is dropped (false).
    bool AddFragment(CAvsMsg_VIDEO_STREAM* fragment);
    // Fragments 0 to the one flagged last, none missing.
    bool IsComplete() const;
    // The frame made of the fragments' payloads in order, flags ORed; none when a payload cannot be added.
    CObjPtr<CVideoFrame> GetVideoFrame() const;

    uint64_t GetTimeStamp() const { return m_qwTimeStamp; }
    WORD GetFrameId() const { return m_wFrameId; }
    WORD GetSourceId() const { return m_wSourceId; }
    size_t GetFragmentCount() const { return m_fragments.size(); }
    const std::list<CObjPtr<CAvsMsg_VIDEO_STREAM>>& GetFragments() const { return m_fragments; }

private:
    VideoFrameNode() = default;

    uint64_t m_qwTimeStamp = 0;
    int m_nType = 0;
    int m_nFormat = 0;
    WORD m_wFrameId = 0;
    std::list<CObjPtr<CAvsMsg_VIDEO_STREAM>> m_fragments;
    WORD m_wSourceId = 0;
};

class VideoFrameList {
public:
    static constexpr size_t kMaxNodes = 32;

    // Adds a fragment to the node of its frame; without one, and unless `onlyExisting`, starts a node,
    // placed after every node with an equal or earlier time stamp. A full list first drops its oldest.
    void Add(CAvsMsg_VIDEO_STREAM* fragment, bool onlyExisting);
    // Deletes the oldest node.
    void PopFront();
    void Clear() { m_nodes.clear(); }

    bool IsEmpty() const { return m_nodes.empty(); }
    size_t Size() const { return m_nodes.size(); }
    VideoFrameNode* Front() const { return m_nodes.empty() ? nullptr : m_nodes.front().get(); }
    const std::list<std::unique_ptr<VideoFrameNode>>& GetNodes() const { return m_nodes; }

private:
    std::list<std::unique_ptr<VideoFrameNode>> m_nodes;
};
