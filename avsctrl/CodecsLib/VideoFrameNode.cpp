#include "avsctrl/CodecsLib/VideoFrameNode.h"

#include "runtime/Log.h"

#define NODE_SITE(level) LOG_SITE_NAMED("netu", u"VideoFrameNode", level)

namespace {

// A fragment's fields come from the network: its index must fit a node and its payload a pool block.
bool FragmentUsable(const CAvsMsg_VIDEO_STREAM& f)
{
    if (f.m_bFragmentIndex >= VideoFrameNode::kMaxFragments || f.m_payload.GetLength() > CIoBuffer::kBlockSize ||
        (f.m_payload.GetLength() && !f.m_payload.GetData())) {
        LogWrite(NODE_SITE(LOG_ERROR), u"Bad fragment dropped: frame %d index %d length %d", int(f.m_wFrameNum),
                 int(f.m_bFragmentIndex), int(f.m_payload.GetLength()));
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<VideoFrameNode> VideoFrameNode::Create(CAvsMsg_VIDEO_STREAM* first)
{
    if (!first)
        return nullptr;
    std::unique_ptr<VideoFrameNode> node(new VideoFrameNode);
    node->m_qwTimeStamp = first->m_dwTimestamp;
    node->m_nType = first->m_bCodecId;
    node->m_nFormat = first->m_wFrameAttr;
    node->m_wFrameId = first->m_wFrameNum;
    node->m_wSourceId = first->m_wStreamId;
    node->AddFragment(first);
    return node;
}

bool VideoFrameNode::AddFragment(CAvsMsg_VIDEO_STREAM* fragment)
{
    if (!fragment)
        return false;
    if (fragment->m_wFrameNum != m_wFrameId) {
        LogWrite(NODE_SITE(LOG_ERROR), u"Adding fragment to wrong frame");
        return false;
    }
    if (!FragmentUsable(*fragment))
        return false;
    auto it = m_fragments.begin();
    for (; it != m_fragments.end(); ++it) {
        if ((*it)->m_bFragmentIndex == fragment->m_bFragmentIndex)
            return false; // a duplicate
        if ((*it)->m_bFragmentIndex > fragment->m_bFragmentIndex)
            break;
    }
    m_fragments.insert(it, CObjPtr<CAvsMsg_VIDEO_STREAM>(fragment));
    return true;
}

bool VideoFrameNode::IsComplete() const
{
    if (m_fragments.empty())
        return false;
    const CAvsMsg_VIDEO_STREAM& first = *m_fragments.front();
    const CAvsMsg_VIDEO_STREAM& last = *m_fragments.back();
    return first.m_bFragmentIndex == 0 && last.m_bLastFragment &&
           size_t(last.m_bFragmentIndex) - first.m_bFragmentIndex + 1 == m_fragments.size();
}

CObjPtr<CVideoFrame> VideoFrameNode::GetVideoFrame() const
{
    try {
        CObjPtr<CVideoFrame> frame = new CVideoFrame;
        frame->m_nType = m_nType;
        frame->SetFormat(m_nFormat);
        frame->m_dwFrameId = m_wFrameId;
        frame->m_qwTimeStamp = m_qwTimeStamp;
        frame->m_wSourceId = m_wSourceId;
        for (const CObjPtr<CAvsMsg_VIDEO_STREAM>& f : m_fragments) {
            frame->m_bFlags |= f->m_bFrameFlags;
            if (!frame->Append(f->m_payload.GetData(), f->m_payload.GetLength()))
                return {};
        }
        return frame;
    } catch (...) {
        LogWrite(NODE_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"VideoFrameNode::GetVideoFrame");
        return {};
    }
}

void VideoFrameList::Add(CAvsMsg_VIDEO_STREAM* fragment, bool onlyExisting)
{
    if (!fragment)
        return;
    if (m_nodes.size() >= kMaxNodes)
        m_nodes.pop_front();
    for (auto& node : m_nodes) {
        if (node->GetFrameId() == fragment->m_wFrameNum) {
            node->AddFragment(fragment);
            return;
        }
    }
    if (onlyExisting)
        return;
    std::unique_ptr<VideoFrameNode> node = VideoFrameNode::Create(fragment);
    if (!node || node->GetFragmentCount() == 0)
        return; // its only fragment was malformed
    auto it = m_nodes.begin();
    while (it != m_nodes.end() && (*it)->GetTimeStamp() <= node->GetTimeStamp())
        ++it;
    m_nodes.insert(it, std::move(node));
}

void VideoFrameList::PopFront()
{
    if (!m_nodes.empty())
        m_nodes.pop_front();
}
