// What the service says about the user's credit for calls to telephone numbers: whether the balance
// recharges itself, whether buying credit is offered, the amounts, the destinations text and the link
// for buying credit. The sign-in dialog and the main window hand it the reply's "credit" element; the
// balance goes on to the call manager, which shows it during phone calls. The main window holds one.
#pragma once

#include "netutils/Xml.h"

#include <string>

class CCredits {
public:
    CCredits() = default;

    // Reads the "credit" child element of `node`; false (nothing changed) when there is none. An error
    // while reading ends the update with false; what was read before keeps its new value.
    bool UpdateCredits(NETUtils::IXmlNamedNode* node);
    std::u16string GetBuyCreditsUrl() const { return m_strUrlBuyCredits; }
    // Partner link 3, for when the service sent no link.
    static std::u16string GetDefaultBuyCreditsUrl();

    bool IsAutoRecharge() const { return m_bAutoRecharge; }
    bool IsBuyCredit() const { return m_bBuyCredit; }
    float GetAmount() const { return m_fAmount; }
    float GetMinCreditBalance() const { return m_fMinCreditBalance; }
    const std::u16string& GetDestinations() const { return m_strDestinations; }

    // A number as a decimal read takes it, with "." as the point whatever the locale: leading white
    // space and a sign, the digits as far as they go; 0 for a text that does not start with a number,
    // and for one beyond a float's range or not finite.
    static float ReadNumber(std::u16string_view text);

private:
    bool m_bAutoRecharge = false;
    bool m_bBuyCredit = false;
    float m_fAmount = 0;
    float m_fMinCreditBalance = 0;
    std::u16string m_strDestinations;
    std::u16string m_strUrlBuyCredits; // stored as sent: opened later only as an http or https address
};
