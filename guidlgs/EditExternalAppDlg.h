// The consent dialog of an outside program that asks to drive the client through the desktop
// command API: the program's name, publisher and domain, and the user's three answers "Yes,
// always.", "Yes, but ask me again in the future." and "No, Never.". The answer is stored in the
// program's entry of the external-applications history, whose change is signalled; the close box
// stores "No, Never." as well. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/EAMgr.h"

#include <array>

class CEditExternalAppDlg : public CVelmoBaseDlg {
public:
    static constexpr UINT IDD = 6663;
    // The three answers' buttons, in the order of the consent values they store (0, 1, 2).
    static constexpr UINT IDC_EA_ALWAYS = 6664, IDC_EA_ASK_AGAIN = 6665, IDC_EA_NEVER = 6666;
    // The buttons' strip: four cells (normal, hover, pressed, disabled) and the overlay.
    static constexpr UINT kChoiceStrip = 6667;
    // The dialog as the desktop command API opens it (asking before a program attaches).
    static constexpr int kModeCommandApi = 1;
    // What Run answers when the dialog ended without an answer (Escape, or ended from outside).
    static constexpr int kNoAnswer = -1;

    CEditExternalAppDlg(win::ui::Window* parent, int mode, hist::CEAMgrEntry* entry);
    ~CEditExternalAppDlg() override;

    // Runs the dialog modally and answers the consent stored (hist::kConsentAlways, kConsentAskAgain
    // or kConsentNever, the last also for the close box), or kNoAnswer with the entry unchanged.
    int Run();
    // The dialog that Run shows now, or null.
    static CEditExternalAppDlg* Running();

    CBtnEx& Choice(int consent) { return m_Buttons[static_cast<size_t>(consent)]; }
    int Mode() const { return m_nMode; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter on no button answers nothing; Escape ends without an answer.
    void OnOK() override {}
    void OnChoice(UINT id);

private:
    // Stores the answer in the entry, signals the change and ends the dialog with it.
    void Answer(int consent);

    const int m_nMode;
    hist::DynObjPtr<hist::CEAMgrEntry> m_entry;
    std::array<CBtnEx, 3> m_Buttons;
};
