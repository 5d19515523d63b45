// The application, window, sign-in and invitation commands: the call-me link query, bringing up and
// leaving the program, the sign-in with its text, and the commands that wait for a sign-in.
#include "app/CmdWnd.h"

#include "platform/ui/Messages.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

namespace {

// The main window's commands: show it in front, and its exit (which asks when work is open).
constexpr WPARAM kMainCmdActivate = 243;
constexpr WPARAM kMainCmdExit = 166;

} // namespace

void CCmdWnd::ClientState::RunSignedInOrDefer(int number, const std::u16string& rest,
                                              const std::function<void(IMainDlgHost&)>& action)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    if (host->WasSignedIn()) {
        action(*host);
        return;
    }
    // Run once the sign-in it starts has completed; a later text of the same number replaces it.
    host->SignOutOrSignIn();
    host->KeepDeferredCommand(number, rest);
}

void CCmdWnd::ClientState::OnWebLink(const std::u16string& argument, const std::u16string& /*rest*/, bool /*get*/)
{
    IMainDlgHost* host = GetMainDlgHost();
    std::u16string value;
    if (host && argument == u"LINK")
        value = host->CallMeLink();
    else if (host && argument == u"STATUS")
        value = host->CallMeLinkEnabled();
    SendReply(u"WEBLINK", argument, value);
}

void CCmdWnd::ClientState::OnActivate(const std::u16string& /*rest*/)
{
    if (IMainDlgHost* host = GetMainDlgHost())
        host->PostToMainDlg(WM_COMMAND, kMainCmdActivate, 0);
}

void CCmdWnd::ClientState::OnExit(const std::u16string& /*rest*/)
{
    if (IMainDlgHost* host = GetMainDlgHost())
        host->PostToMainDlg(WM_COMMAND, kMainCmdExit, 0);
    // The asking client goes after the exit command was handed on; its record is used no more here.
    m_wnd.PostClientGone(Key());
}

void CCmdWnd::ClientState::OnLogin(const std::u16string& rest)
{
    // A command line is readable by every local user while the process runs: a password must not
    // travel there. A trusted client sends LOGIN over its connection instead.
    if (Key() == m_wnd.GetSafeHwnd()) {
        LogWrite(LOG_SITE_NAMED("velm", u"Command", LOG_ERROR),
                 u"CCmdWnd::ClientState::OnLogin() - a sign-in on a command line is not taken");
        return;
    }
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnCommandLogin(rest, this);
}

void CCmdWnd::ClientState::OnSetEthnicity(const std::u16string& rest)
{
    RunSignedInOrDefer(kDeferredSetEthnicity, rest, [&](IMainDlgHost& host) { host.CallWSToSetEthnicity(rest); });
}

void CCmdWnd::ClientState::OnSideCarOpen(const std::u16string& rest)
{
    RunSignedInOrDefer(kDeferredSideCarOpen, rest, [&](IMainDlgHost& host) {
        host.OnCommandSideCarOpen(rest, 1);
        host.ShowMainWindow(true);
    });
}

void CCmdWnd::ClientState::OnSideCarOpenWB(const std::u16string& rest)
{
    RunSignedInOrDefer(kDeferredSideCarOpenWB, rest, [&](IMainDlgHost& host) {
        host.OnCommandSideCarOpen(rest, 0);
        host.ShowMainWindow(true);
    });
}

void CCmdWnd::ClientState::OnInvite(const std::u16string& rest)
{
    if (rest.empty()) {
        SendError(3);
        return;
    }
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnCommandInvite(rest, this);
}
