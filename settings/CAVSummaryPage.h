// The wizard's last page: one centred text that says whether the webcam, the speakers and the
// microphone all work or which of them still has problems, with a picture when all is well. What it
// shows follows from the wizard's three results at each paint; without a wizard it is white. GUI
// thread only.
#pragma once

#include "guiutils/GuiNotifier.h"
#include "guiutils/PaneDlg.h"
#include "model/BitmapCore.h"

#include <string>

class CCheckAudioVideoDlg;
class CSubject;

class CCAVSummaryPage : public CPaneDlg, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    explicit CCAVSummaryPage(QWidget* parent = nullptr);
    ~CCAVSummaryPage() override;

    void SetWizard(CCheckAudioVideoDlg* wizard) { m_pWizard = wizard; }
    void SetSubject(CSubject* subject) { m_pSubject = subject; }
    // The all-set picture, loaded by the wizard.
    BitmapCore& GetPicture() { return m_Picture; }
    // Each time the page is shown; the texts follow the results at each paint, so nothing is kept.
    void Start(int) {}

    // The English text for the webcam, speakers and microphone results (1 passed).
    static std::u16string SummaryText(int webcam, int speakers, int microphone);

private:
    LRESULT OnEraseBkgnd(HDC dc);

    CCheckAudioVideoDlg* m_pWizard = nullptr;
    CSubject* m_pSubject = nullptr;
    BitmapCore m_Picture;
};
