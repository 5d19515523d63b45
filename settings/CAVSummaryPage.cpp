#include "settings/CAVSummaryPage.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "model/MsgCatalog.h"
#include "settings/CheckAudioVideoDlg.h"

BEGIN_MESSAGE_MAP(CCAVSummaryPage, CPaneDlg)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CCAVSummaryPage::CCAVSummaryPage(QWidget* parent) : CPaneDlg(parent) {}

CCAVSummaryPage::~CCAVSummaryPage() = default;

std::u16string CCAVSummaryPage::SummaryText(int webcam, int speakers, int microphone)
{
    constexpr int kPassed = CCheckAudioVideoDlg::kPassed, kFailed = CCheckAudioVideoDlg::kFailed;
    if (webcam == kPassed && speakers == kPassed && microphone == kPassed)
        return u"Great, you're all set!\n<B>Your audio and video are working fine.</B>";
    if (webcam == kPassed && speakers == kFailed && microphone == kFailed)
        return u"You have completed checking your audio and video.\n<B>You're still having problems with your "
               u"audio.</B>\n\nYou will not be able to make video calls\n until these problems are solved.";
    if (webcam == kPassed)
        return u"You have completed checking your audio and video.\n<B>You're still having problems with your "
               u"audio.</B>\n\nYou will not be able to make video calls\n until this problem is sovled.";
    if (speakers == kPassed && microphone == kPassed)
        return u"You have completed checking your audio and video.\n<B>You're still having problems with your "
               u"video.</B>\n\nYou will not be able to make video calls\n until this problem is sovled.";
    return u"You have completed checking your audio and video.\n<B>You're still having problems with your audio "
           u"and video.</B>\n\nYou will not be able to make video calls\n until these problems are solved.";
}

LRESULT CCAVSummaryPage::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    dc.FillSolidRect(0xFFFFFF, client);
    if (!m_pWizard)
        return TRUE;
    const int webcam = m_pWizard->GetCheckResult(CCheckAudioVideoDlg::kTabWebcam);
    const int speakers = m_pWizard->GetCheckResult(CCheckAudioVideoDlg::kTabSpeakers);
    const int microphone = m_pWizard->GetCheckResult(CCheckAudioVideoDlg::kTabMicrophone);
    const bool allSet = webcam == CCheckAudioVideoDlg::kPassed && speakers == CCheckAudioVideoDlg::kPassed &&
                        microphone == CCheckAudioVideoDlg::kPassed;
    GdiTFont font(u"Tahoma", 18, 0);
    RECT text{client.left, client.top + 95, client.right, client.bottom};
    if (allSet) {
        const int width = client.right - client.left;
        m_Picture.DrawAt(mem, client.left - 5 + (width - m_Picture.GetWidth()) / 2, client.top + 123);
        text.top = client.top + 223;
    }
    dc.DrawText(i18n::MsgCatalog::GetText(SummaryText(webcam, speakers, microphone)), font, text,
                DT_CENTER | DT_END_ELLIPSIS, 0x000000);
    return TRUE;
}
