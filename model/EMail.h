// What the sign-in reply and a web-mail provider's page (Yahoo, AOL, Gmail) give the friend finder:
// whether the provider is offered, its invite link and the two friend lists its page returns.
#pragma once

#include <cstdint>
#include <string>

class CEMail {
public:
    virtual ~CEMail() = default;
    // Empties the texts and withdraws the provider.
    virtual void Clear()
    {
        m_sLinkInvite.clear();
        m_sOwnId.clear();
        m_sFriends.clear();
        m_sNonUserFriends.clear();
        m_bShow = 0;
    }

    std::u16string m_sLinkInvite;
    std::u16string m_sOwnId;          // the user's own account id at the provider, from its page
    std::u16string m_sFriends;        // friend list returned by the provider's page
    std::u16string m_sNonUserFriends; // its contacts without an account of the service
    int32_t m_bShow = 0;
};

class CGmail : public CEMail {
public:
    void Clear() override
    {
        CEMail::Clear();
        m_sAccessToken.clear();
    }

    // The provider's access token from its page; sent with the friend search, never logged.
    std::u16string m_sAccessToken;
};
