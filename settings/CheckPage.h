// The wizard's face of a check page (webcam, speakers, microphone): a child dialog in the wizard's page
// area that the wizard creates, starts when it is shown, stops when the user leaves it and restarts
// when its tab is chosen again. A page records its result through the wizard
// (CCheckAudioVideoDlg::SetCheckResult). The pages of the three checks are made by one maker, which
// tests may replace; a plain white page stands in for a tab without a check. GUI thread only.
#pragma once

#include "guiutils/GuiNotifier.h"
#include "guiutils/PaneDlg.h"

#include <functional>
#include <memory>

class CCheckAudioVideoDlg;
class CSubject;

class CCheckPage : public CPaneDlg, public CGuiNotifier {
public:
    CCheckPage(CCheckAudioVideoDlg* wizard, QWidget* parent);
    ~CCheckPage() override;

    // The welcome center's subject (null without one), given before the page is created.
    void SetSubject(CSubject* subject) { m_pSubject = subject; }
    CSubject* GetSubject() const { return m_pSubject; }
    CCheckAudioVideoDlg* GetWizard() const { return m_pWizard; }

    // Each time the page is shown (the speakers and microphone checks begin).
    virtual void Start() {}
    // The user leaves the page (a check stops its devices).
    virtual void Stop() {}
    // The page's tab is chosen again (the webcam check starts over).
    virtual void Restart() {}

protected:
    CCheckAudioVideoDlg* const m_pWizard;
    CSubject* m_pSubject = nullptr;
};

// The stand-in of a tab that has no check: white, nothing more.
class CPlainCheckPage final : public CCheckPage {
    DECLARE_MESSAGE_MAP()
public:
    using CCheckPage::CCheckPage;

private:
    LRESULT OnEraseBkgnd(HDC dc);
};

// Makes the page of tab 0 (webcam), 1 (speakers) or 2 (microphone) as a child of the wizard.
using CheckPageMaker = std::function<std::unique_ptr<CCheckPage>(int tab, CCheckAudioVideoDlg* wizard)>;
std::unique_ptr<CCheckPage> MakeCheckPage(int tab, CCheckAudioVideoDlg* wizard);
// Replaces the maker (null: the program's own pages again).
void SetCheckPageMaker(CheckPageMaker maker);
