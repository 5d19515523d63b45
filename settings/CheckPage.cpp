#include "settings/CheckPage.h"

#include "guiutils/DCEx.h"
#include "settings/CameraPage.h"
#include "settings/CheckAudioVideoDlg.h"
#include "settings/MicrophonePage.h"
#include "settings/SpeakersPage.h"

namespace {

CheckPageMaker& Maker()
{
    static CheckPageMaker maker;
    return maker;
}

} // namespace

CCheckPage::CCheckPage(CCheckAudioVideoDlg* wizard, QWidget* parent) : CPaneDlg(parent), m_pWizard(wizard) {}

CCheckPage::~CCheckPage() = default;

BEGIN_MESSAGE_MAP(CPlainCheckPage, CCheckPage)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

LRESULT CPlainCheckPage::OnEraseBkgnd(HDC dc)
{
    CDCEx(dc).FillSolidRect(0xFFFFFF, GetClientRect());
    return TRUE;
}

std::unique_ptr<CCheckPage> MakeCheckPage(int tab, CCheckAudioVideoDlg* wizard)
{
    if (Maker())
        return Maker()(tab, wizard);
    if (tab == CCheckAudioVideoDlg::kTabWebcam)
        return std::make_unique<CCameraPage>(wizard);
    if (tab == CCheckAudioVideoDlg::kTabSpeakers)
        return std::make_unique<CSpeakersPage>(wizard);
    if (tab == CCheckAudioVideoDlg::kTabMicrophone)
        return std::make_unique<CMicrophonePage>(wizard);
    return std::make_unique<CPlainCheckPage>(wizard, wizard);
}

void SetCheckPageMaker(CheckPageMaker maker) { Maker() = std::move(maker); }
