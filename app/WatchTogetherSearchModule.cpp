// The main window's face of the watch-together video picker: the picker window made beside the call
// window, sending the chosen videos to the main window.
#include "app/ModuleWindows.h"

#include "app/VelmoDlg.h"
#include "services/MainDlg.h"
#include "vcalldlg/WatchTogetherSelectionDlg.h"

namespace {

class CWatchTogetherSearchModule final : public CModuleWatchTogetherSearch {
public:
    explicit CWatchTogetherSearchModule(win::ui::Window* parent)
    {
        CVelmoDlg* main = GetMainDlg();
        m_dlg = new CWatchTogetherSelectionDlg(parent, main ? main->GetSafeHwnd() : nullptr);
    }
    ~CWatchTogetherSearchModule() override
    {
        // The window goes with its call window too; only one still there is destroyed here.
        if (m_dlg && !m_dlg->IsDestroyed())
            m_dlg->DestroyWindow();
        delete m_dlg.data();
    }
    win::ui::Window* Window() override { return m_dlg && !m_dlg->IsDestroyed() ? m_dlg.data() : nullptr; }
    bool Create() override { return m_dlg && m_dlg->CreateModeless(); }

private:
    QPointer<CWatchTogetherSelectionDlg> m_dlg;
};

} // namespace

std::unique_ptr<CModuleWatchTogetherSearch> MakeProgramWatchTogetherSearch(win::ui::Window* parent)
{
    return std::make_unique<CWatchTogetherSearchModule>(parent);
}
