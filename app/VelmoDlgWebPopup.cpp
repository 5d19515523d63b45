// The program's web-page pop-up behind the main window's face: the survey window (CVCSurvey), owned
// by the desktop, in tips mode for the marketing page.
#include "app/ModuleWindows.h"

#include "vcalldlg/VCSurvey.h"

namespace {

class CWebPopupModule final : public CModuleWebPopup {
public:
    win::ui::Window* Window() override { return m_dlg && !m_dlg->IsDestroyed() ? m_dlg.get() : nullptr; }
    bool Create(const std::u16string& address, int mode) override
    {
        m_dlg = std::make_unique<CVCSurvey>(address, nullptr);
        m_dlg->SetTipsMode(mode == kModeMarketing);
        if (!m_dlg->CreateModeless())
            return false;
        m_dlg->SizeForMode(mode);
        return true;
    }
    // A new page leaves tips mode: a checked tips box turns the tips off first.
    void Navigate(const std::u16string& address) override
    {
        if (!Window())
            return;
        m_dlg->Navigate(address);
        m_dlg->ApplyTipsChoice();
    }
    void SetMode(int mode) override
    {
        if (Window())
            m_dlg->SizeForMode(mode);
    }
    void PlaceCloseButton(int x, int y) override
    {
        if (Window())
            m_dlg->PlaceCloseButton(x, y);
    }

private:
    std::unique_ptr<CVCSurvey> m_dlg;
};

} // namespace

std::unique_ptr<CModuleWebPopup> MakeProgramWebPopup() { return std::make_unique<CWebPopupModule>(); }
