// Test support: a chat window that records what the chat record asks of it.
#pragma once

#include "model/ChatDlg.h"

#include <functional>
#include <string>
#include <vector>

namespace testing_chat {

class ScriptedChatDlg : public CChatDlg {
public:
    struct Line {
        std::u16string body;
        BOOL composing;
        CGUIUser* sender;
        ULONGLONG deliveryTime;
        BOOL rightToLeft;
        std::u16string replyAddress;
    };

    BOOL DestroyWindow() override
    {
        ++destroyed;
        return TRUE;
    }
    void GetChatSession(CObjPtr<CGUIUsers>& session) override
    {
        ++sessionQueries;
        if (session_source)
            session_source(session);
    }
    bool SendChatMessage(const std::u16string& body, BOOL composing, CGUIUser* sender, int, int,
                         ULONGLONG deliveryTime, BOOL rightToLeft, const std::u16string& replyAddress) override
    {
        lines.push_back({body, composing, sender, deliveryTime, rightToLeft, replyAddress});
        if (!composing)
            m_bSelfOffSent = TRUE;
        return true;
    }
    void InviteUsers(CGUIUsers* users, int, int announce) override
    {
        invited.push_back({users, announce});
        if (onInvite)
            onInvite(users, announce);
    }
    void OnUserLeft(CGUIUser* user) override { left.push_back(user); }
    BOOL CheckUsersOffline() override { return usersOffline; }
    void CloseChatWindow() override
    {
        ++closed;
        if (onClose)
            onClose();
    }

    int destroyed = 0;
    BOOL usersOffline = FALSE; // what CheckUsersOffline answers
    int closed = 0;
    std::function<void()> onClose; // runs on each close
    std::function<void(CGUIUsers*, int)> onInvite; // reads each invitation while its set lives
    int sessionQueries = 0;
    std::function<void(CObjPtr<CGUIUsers>&)> session_source; // fills the session when set
    std::vector<Line> lines;
    std::vector<std::pair<CGUIUsers*, int>> invited;
    std::vector<CGUIUser*> left;
};

} // namespace testing_chat
