// The values of a sign-in reply that the main window keeps itself: the banner addresses of its module
// windows with their enable word and package number, the welcome pop-up the service asks for, the
// contact-list and invitation limits and the push period; and what the welcome window's closing
// leaves of the user's choice.
#include "app/VelmoDlg.h"

#include "model/ExtendedRosterMgr.h"
#include "runtime/Log.h"
#include "services/SignInSessionValues.h"

#include <algorithm>
#include <limits>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

constexpr int kMsPerMinute = 60000;
// The longest push period kept, so that its milliseconds fit the timer's period (about 24 days).
constexpr int kMaxPushPeriodMinutes = std::numeric_limits<int>::max() / kMsPerMinute;

} // namespace

void CVelmoDlg::TakeSignInValues(const SignInSessionValues& values)
{
    for (const auto& [module, url] : values.bannerUrls)
        SetBannerUrl(module, url);
    if (values.hasBannerFlags)
        m_dwBannerFlags = values.bannerFlags;
    if (values.hasPackage)
        m_nBannerPackage = values.package;
    m_bServerShowWelcome = values.showWelcome ? TRUE : FALSE;
    m_nServerWelcomeVersion = values.welcomeVersion;
    m_strWelcomePageId = values.welcomePageId;
    m_nSignInUpdateFlag = values.updateFlag;
    if (values.rosterMaxAllowed > 0)
        m_nMaxRosterUsers = values.rosterMaxAllowed;
    if (values.unknownMaxAllowed > 0)
        m_nMaxUnknownUsers = values.unknownMaxAllowed;
    if (values.inviteMax > 0)
        m_nInviteMax = values.inviteMax;
    if (values.pushablePeriodMinutes > 0)
        m_nPushPeriod = std::min(values.pushablePeriodMinutes, kMaxPushPeriodMinutes) * kMsPerMinute;
}

void CVelmoDlg::OnWelcomeClosed(bool dontShowAgain)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"MODULE_WELCOME is closing, user has chosen don't show [%ld]",
             long(dontShowAgain ? 1 : 0));
    m_bWelcomeDlgOpen = FALSE;
    if (dontShowAgain)
        if (CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance())
            roster->DBUpdateWelcomePopupsVersions(m_nServerWelcomeVersion);
    m_nWelcomePopupVersion = -1;
    m_bUserHasChosenNotToSeeWelcomePopup = !dontShowAgain;
}
