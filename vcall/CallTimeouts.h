// The call manager's one-shot time-outs on the GUI loop: one per participant whose client dropped out of
// the relay session, one per telephone line that has not answered, and one that ends the change phase of
// desktop sharing. The per-participant and per-line nodes live in two doubly linked lists threaded
// through the nodes; the manager owns every node, and a node leaves its list only by being destroyed,
// which always disarms it and takes it out of the process-wide timer map first, so an expiry that was
// already queued finds nothing.
#pragma once

#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"
#include "services/TimerNode.h"
#include "vcall/VCUser.h"

#include <memory>
#include <string>

class CVideoCallMgr;

inline constexpr UINT kClientDownTimeoutMs = 5000;
inline constexpr UINT kPhoneCallTimeoutMs = 60000;
inline constexpr UINT kSharingTimeoutMs = 2000;

// A node of a time-out list: its neighbours and the counted reference to what it watches.
template <class Watched>
class CTimeoutListNode : public CTimerNode {
public:
    CTimeoutListNode* m_pPrev = nullptr;
    CTimeoutListNode* m_pNext = nullptr;

    Watched* GetWatched() const { return m_pWatched.Get(); }
    // Setting the object already held changes nothing; another one is referenced and the old released.
    void SetWatched(Watched* watched)
    {
        if (m_pWatched.Get() != watched)
            m_pWatched = CObjPtr<Watched>(watched);
    }
    void ReleaseWatched() { m_pWatched = nullptr; }

protected:
    explicit CTimeoutListNode(CVideoCallMgr& owner) : m_Owner(owner) {}
    CVideoCallMgr& m_Owner;

private:
    CObjPtr<Watched> m_pWatched;
};

// A participant whose client went down: 5000 ms later it leaves the call.
class ClientDownTimeout final : public CTimeoutListNode<CVCUser> {
public:
    explicit ClientDownTimeout(CVideoCallMgr& owner) : CTimeoutListNode(owner) {}
    // The removal it triggers destroys this node: nothing of it is touched afterwards.
    void OnTimer() override;
};

// A telephone line that was dialled: unanswered after 60000 ms it is rejected.
class PhoneCallTimeout final : public CTimeoutListNode<CGUIUser> {
public:
    explicit PhoneCallTimeout(CVideoCallMgr& owner) : CTimeoutListNode(owner) {}
    void OnTimer() override;
};

// The end of the change phase of desktop sharing, 2000 ms after a start or a stop.
class SharingTimeout final : public CTimerNode {
public:
    explicit SharingTimeout(CVideoCallMgr& owner) : m_Owner(owner) {}
    void OnTimer() override;

private:
    CVideoCallMgr& m_Owner;
};

// One list of time-out nodes; the list owns its nodes.
template <class Node>
class CTimeoutList {
public:
    CTimeoutList() = default;
    ~CTimeoutList() { Clear(); }
    CTimeoutList(const CTimeoutList&) = delete;
    CTimeoutList& operator=(const CTimeoutList&) = delete;

    Node* First() const { return static_cast<Node*>(m_pFirst); }
    static Node* Next(Node* node) { return static_cast<Node*>(node->m_pNext); }

    // The first node whose watched object answers `match`, or null.
    template <class Match>
    Node* Find(Match match) const
    {
        for (Node* node = First(); node; node = Next(node)) {
            if (node->GetWatched() && match(*node->GetWatched()))
                return node;
        }
        return nullptr;
    }

    // A new node, not armed and watching nothing, at the front.
    Node* CreateAtFront(CVideoCallMgr& owner)
    {
        Node* node = new Node(owner);
        node->m_pNext = m_pFirst;
        if (m_pFirst)
            m_pFirst->m_pPrev = node;
        m_pFirst = node;
        return node;
    }

    // Unlinks the node, releases what it watches, disarms it and frees it.
    void Destroy(Node* node)
    {
        if (node->m_pNext)
            node->m_pNext->m_pPrev = node->m_pPrev;
        if (node->m_pPrev)
            node->m_pPrev->m_pNext = node->m_pNext;
        else
            m_pFirst = node->m_pNext;
        Free(node);
    }

    // Takes the nodes off the front one by one and frees them.
    void Clear()
    {
        while (m_pFirst) {
            Node* node = static_cast<Node*>(m_pFirst);
            m_pFirst = node->m_pNext;
            if (m_pFirst)
                m_pFirst->m_pPrev = nullptr;
            Free(node);
        }
    }

private:
    static void Free(Node* node)
    {
        node->m_pPrev = node->m_pNext = nullptr;
        node->ReleaseWatched();
        node->KillTimer();
        delete node;
    }

    typename Node::CTimeoutListNode* m_pFirst = nullptr;
};

// The call manager's time-outs.
struct CCallTimeouts {
    CTimeoutList<ClientDownTimeout> clientDown;
    CTimeoutList<PhoneCallTimeout> phoneCall;
    std::unique_ptr<SharingTimeout> sharing;
};
