// The main window's faces over the history windows of video messages (module 10), calls (11), the
// phone book (13) and received files (14). Each window deletes itself once it is gone; a face that goes first (the main
// window closing, a starting call ending the call history) deletes a window it made that is still
// whole, and leaves alone one that is already on its way.
#include "app/ModuleWindows.h"

#include "history/FilesMngmntDlg.h"
#include "history/VCMngmntDlg.h"
#include "history/VODMngmntDlg.h"
#include "rosterui/PhoneBookMngmntDlg.h"

#include <QPointer>

namespace {

template <class Dlg>
class CHistoryWindowModule : public CModuleSingleWindow {
public:
    CHistoryWindowModule() : m_dlg(new Dlg) {}
    ~CHistoryWindowModule() override
    {
        if (m_dlg && (!m_bCreated || !m_dlg->IsDestroyed()))
            delete m_dlg.data();
    }
    win::ui::Window* Window() override { return m_dlg.data(); }
    bool Create() override
    {
        m_bCreated = m_dlg && m_dlg->CreateModeless() != FALSE;
        return m_bCreated;
    }

protected:
    // The window while it is whole.
    Dlg* Live() const { return m_dlg && !m_dlg->IsDestroyed() ? m_dlg.data() : nullptr; }

private:
    QPointer<Dlg> m_dlg;
    bool m_bCreated = false;
};

// The phone book also imports, on the main window's import command.
class CPhoneBookModule final : public CHistoryWindowModule<CPhoneBookMngmntDlg> {
public:
    void StartImport() override
    {
        if (CPhoneBookMngmntDlg* dlg = Live())
            dlg->OnImport();
    }
    bool IsImporting() override
    {
        const CPhoneBookMngmntDlg* dlg = Live();
        return dlg && dlg->IsImportInProgress();
    }
};

} // namespace

std::unique_ptr<CModuleSingleWindow> MakeHistoryModule(int module)
{
    switch (module) {
    case MODULE_HISTORY_VIDEO_MESSAGES: return std::make_unique<CHistoryWindowModule<CVODMngmntDlg>>();
    case MODULE_HISTORY_CALLS: return std::make_unique<CHistoryWindowModule<CVCMngmntDlg>>();
    case MODULE_HISTORY_FILES: return std::make_unique<CHistoryWindowModule<CFilesMngmntDlg>>();
    case MODULE_PHONE_BOOK: return std::make_unique<CPhoneBookModule>();
    default: return nullptr;
    }
}
