// The main window's history, card and account modules: the history windows (which mark their store's
// new entries seen), the profile, password, about, update-notice, contact-card, display-picture,
// welcome, phone-number and phone-book update windows, the forgotten-password dialog and the
// add-friends hub, each made through the module factory table; and what their closing forgets.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "model/EAMgr.h"
#include "model/ExtendedRosterMgr.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/HistoryMgr.h"
#include "model/VCMgr.h"
#include "model/VODMgr.h"
#include "rosterui/IMMainDlg.h"
#include "runtime/Log.h"

#include <QPointer>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The camera checks of the display-picture window and the welcome center's.
constexpr int kCameraCheckDisplayPicture = 31;
// The phone-book update states: sent (the update is pending) and applied (nothing to show).
constexpr int kPhoneBookSent = CPhoneBookUIState::kSent, kPhoneBookApplied = CPhoneBookUIState::kApplied;

// How a single window comes up: restored (the common way) or only shown.
enum class ShowAs { Restore, Show };

// The module's window, made through its row and created when the registry holds none; `handNew` gives
// a window made now what only a new one gets. Null when the row is empty or the window cannot be made.
CModuleSingleWindow* FindOrMakeWindow(CModuleRegistry& reg, int module,
                                      const std::function<void(CModuleSingleWindow&)>& handNew = {},
                                      bool* madeNow = nullptr)
{
    if (madeNow)
        *madeNow = false;
    if (auto it = reg.windows.find(module); it != reg.windows.end())
        return it->second.object;
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<CModuleSingleWindow> made = factories.makeModuleWindow ? factories.makeModuleWindow(module) : nullptr;
    if (!made)
        return nullptr;
    if (handNew)
        handNew(*made);
    if (!made->Create() || !made->Window())
        return nullptr;
    CModuleSingleWindow* window = made.get();
    reg.windows[module] = Track(window, window->Window(), std::move(made));
    if (madeNow)
        *madeNow = true;
    return window;
}

void ShowSingle(win::ui::Window* window, ShowAs how)
{
    if (!window)
        return;
    if (how == ShowAs::Show)
        window->show();
    CVelmoDlg::BringToFront(window);
}

// Takes a history store's reference for the call and marks its new entries seen.
template <class Store>
void MarkSeen(Store* store, void (*clear)(Store&))
{
    if (!store)
        return;
    const hist::CHistoryMgrPtr<Store> keep(store);
    clear(*store);
}

CObjPtr<CGUIUser> VelmoDlgModuleWindowsFirstOf(CGUIUsers* users)
{
    return users && users->GetCount() ? users->GetAt(0) : CObjPtr<CGUIUser>();
}

} // namespace

void CVelmoDlg::ShowWindowModule(int module, CGUIUsers* users, const std::u16string& text, DWORD object,
                                 const std::u16string& text2, DWORD extra)
{
    CModuleRegistry& reg = Modules();
    switch (module) {
    case MODULE_HISTORY_VIDEO_MESSAGES:
    case MODULE_HISTORY_CALLS:
    case MODULE_HISTORY_FILES:
        // Opening the history is the user seeing what came in.
        if (module == MODULE_HISTORY_VIDEO_MESSAGES)
            MarkSeen<hist::CVODMgr>(hist::GetVODMgr(), [](hist::CVODMgr& s) { s.ClearNew(); });
        else if (module == MODULE_HISTORY_CALLS)
            MarkSeen<hist::CVCMgr>(hist::GetVCMgr(), [](hist::CVCMgr& s) { s.ClearNewMissed(true); });
        else
            MarkSeen<hist::CFilesMgr>(hist::GetFilesMgr(), [](hist::CFilesMgr& s) { s.ClearNew(); });
        if (CModuleSingleWindow* window = FindOrMakeWindow(reg, module))
            ShowSingle(window->Window(), ShowAs::Restore);
        break;
    case MODULE_PHONE_BOOK:
        if (CModuleSingleWindow* window = FindOrMakeWindow(reg, module)) {
            ShowSingle(window->Window(), ShowAs::Restore);
            if (text == u"Import")
                window->StartImport();
        }
        break;
    case MODULE_HISTORY_RECORDINGS: ShowRecordingsModule(text, nullptr, text2, extra); break;
    case MODULE_CHAT_HISTORY: {
        CModuleSingleWindow* window = FindOrMakeWindow(reg, module);
        if (!window)
            break;
        window->SetText(text);
        reg.chatHistory = Track(window->Window(), window->Window());
        if (text2 == u"1")
            window->Window()->showMinimized();
        else
            ShowSingle(window->Window(), ShowAs::Restore);
        break;
    }
    case MODULE_EDIT_MY_CARD: {
        if (!reg.editMyCard.object) {
            const ModuleFactories& factories = CurrentModuleFactories();
            std::unique_ptr<CModuleEditMyCard> made = factories.makeEditMyCard ? factories.makeEditMyCard() : nullptr;
            if (!made)
                break;
            made->SelectPage(static_cast<int>(object));
            if (!made->Create() || !made->Window())
                break;
            CModuleEditMyCard* editor = made.get();
            reg.editMyCard = Track(editor, editor->Window(), std::move(made));
        } else {
            reg.editMyCard.object->SelectPage(static_cast<int>(object));
        }
        ShowSingle(reg.editMyCard.window, ShowAs::Restore);
        break;
    }
    case MODULE_CHANGE_PASSWORD:
    case MODULE_ABOUT:
        if (CModuleSingleWindow* window = FindOrMakeWindow(reg, module))
            ShowSingle(window->Window(), ShowAs::Restore);
        break;
    case MODULE_UPDATE_VERSION: {
        // The notice comes to the top as it stands: it shows itself once it has its description. A
        // new window starts its check in the mode it is made with; an open one only takes the mode.
        bool madeNow = false;
        if (CModuleSingleWindow* window =
                FindOrMakeWindow(reg, module, [&](CModuleSingleWindow& made) { made.SetValue(object); }, &madeNow)) {
            if (!madeNow)
                window->SetValue(object);
            window->Window()->raise();
            window->Window()->activateWindow();
        }
        break;
    }
    case MODULE_CONTACT_CARD: {
        const CObjPtr<CGUIUser> contact = VelmoDlgModuleWindowsFirstOf(users);
        if (!contact)
            break;
        // A new card is handed its contact before it is made; an open one switches to it.
        bool madeNow = false;
        CModuleSingleWindow* window = FindOrMakeWindow(
            reg, module, [&](CModuleSingleWindow& made) { made.SetContact(contact.Get()); }, &madeNow);
        if (window) {
            if (!madeNow)
                window->SetContact(contact.Get());
            window->Refresh();
            ShowSingle(window->Window(), ShowAs::Restore);
        }
        break;
    }
    case MODULE_FORGOT_PASSWORD: {
        const ModuleFactories& factories = CurrentModuleFactories();
        if (!factories.runForgotPassword)
            break;
        const QPointer<win::ui::Window> self(this);
        m_bAccountDlgRunning = true;
        factories.runForgotPassword(this);
        if (self)
            m_bAccountDlgRunning = false;
        break;
    }
    case MODULE_DISPLAY_PICTURE: {
        if (!CheckCameraAvailable(kCameraCheckDisplayPicture))
            break;
        CModuleSingleWindow* window = FindOrMakeWindow(reg, module, [&](CModuleSingleWindow& made) {
            made.SetContact(GetSignedInUser().Get());
            // No object: the window starts without a picture.
            made.SetValue(object == 0 ? 1 : 0);
        });
        if (!window)
            break;
        m_pDisplayPictureWnd = window->Window();
        ShowSingle(window->Window(), ShowAs::Restore);
        SetCameraInUseState(kCameraDisplayPicture, false);
        break;
    }
    case MODULE_WELCOME:
        if (CModuleSingleWindow* window = FindOrMakeWindow(reg, module)) {
            window->SetText(text);
            window->Refresh();
            m_bWelcomeDlgOpen = TRUE;
            ShowSingle(window->Window(), ShowAs::Restore);
        }
        break;
    case MODULE_ADD_PHONE_NUMBER: {
        // A pending phone-book update comes up instead.
        if (ShowPhoneBookUpdateDlg())
            break;
        CObjPtr<CGUIUser> contact = VelmoDlgModuleWindowsFirstOf(users);
        if (!contact)
            contact = VelmoDlgModuleWindowsFirstOf(GetTargetUsers().Get());
        if (!contact)
            break;
        if (CModuleSingleWindow* window = FindOrMakeWindow(reg, module)) {
            window->SetContact(contact.Get());
            ShowSingle(window->Window(), ShowAs::Show);
        }
        break;
    }
    case MODULE_PHONE_BOOK_UPDATE: {
        const CObjPtr<CAObject> keep(m_pPhoneBookUpdateState);
        auto* state = dynamic_cast<CPhoneBookUIState*>(keep.Get());
        if (!state)
            break;
        m_bPhoneBookUpdateOption = state->m_nState == kPhoneBookSent;
        CModuleSingleWindow* window = FindOrMakeWindow(reg, module);
        if (!window)
            break;
        window->SetPhoneBookState(state);
        m_pPhoneBookUpdateDlg = window->Window();
        if (state->m_nState != kPhoneBookApplied)
            ShowSingle(window->Window(), ShowAs::Restore);
        break;
    }
    case MODULE_ADD_FRIENDS: {
        const ModuleFactories& factories = CurrentModuleFactories();
        if (factories.runAddFriends)
            factories.runAddFriends(m_pMainDlg ? static_cast<win::ui::Window*>(m_pMainDlg.get()) : this, extra);
        break;
    }
    default: break;
    }
}

void CVelmoDlg::ShowRecordingsModule(const std::u16string& text, ICmdClientReplies* client,
                                     const std::u16string& text2, DWORD extra)
{
    CModuleRegistry& reg = Modules();
    reg.Prune();
    bool madeNow = false;
    // A new window gets the client and value before it is made; an open one takes them over.
    CModuleSingleWindow* window = FindOrMakeWindow(
        reg, MODULE_HISTORY_RECORDINGS, [&](CModuleSingleWindow& made) { made.SetClient(client, extra); }, &madeNow);
    if (!window)
        return;
    if (!madeNow)
        window->SetClient(client, extra);
    if (!client) {
        if (!text.empty())
            window->Select(text, text2);
        ShowSingle(window->Window(), ShowAs::Restore);
        return;
    }
    // For a client a window made now works unseen.
    if (madeNow)
        window->MarkOpenedForClient();
    if (!text.empty())
        window->Select(text, text2);
    window->Window()->raise();
    window->Window()->activateWindow();
}

void EndSingleWindow(CModuleRegistry& reg, int module)
{
    auto it = reg.windows.find(module);
    if (it == reg.windows.end())
        return;
    const QPointer<win::ui::Window> window = it->second.window;
    if (window && !window->IsDestroyed())
        window->DestroyWindow();
    // Its closing message has forgotten it unless it sent none.
    ForgetClosingWindow(reg, reg.windows, module, window.data());
}

std::unique_ptr<CModuleSingleWindow> MakeProgramModuleWindow(int module)
{
    switch (module) {
    case MODULE_CHAT_HISTORY: return MakeChatHistoryModule();
    case MODULE_HISTORY_VIDEO_MESSAGES:
    case MODULE_HISTORY_CALLS:
    case MODULE_PHONE_BOOK:
    case MODULE_HISTORY_FILES: return MakeHistoryModule(module);
    case MODULE_HISTORY_RECORDINGS: return MakeRecordedCallsModule();
    case MODULE_PHONE_BOOK_UPDATE: return MakePhoneBookUpdateModule();
    case MODULE_DISPLAY_PICTURE: return MakeDisplayPictureModule();
    case MODULE_ABOUT: return MakeAboutModule();
    case MODULE_WELCOME: return MakeWelcomeModule();
    case MODULE_UPDATE_VERSION: return MakeUpdateVersionModule();
    case MODULE_CONTACT_CARD: return MakeContactCardModule();
    case MODULE_ADD_PHONE_NUMBER: return MakeAddPhoneNumberModule();
    default: return nullptr;
    }
}

void ShowExternalAppModule(CVelmoDlg& dlg, hist::CEAMgrEntry* program)
{
    CModuleRegistry& reg = dlg.Modules();
    reg.Prune();
    CModuleSingleWindow* window = FindOrMakeWindow(reg, MODULE_EXTERNAL_APP);
    if (!window)
        return;
    window->SetAskingProgram(program);
    ShowSingle(window->Window(), ShowAs::Show);
}

bool CVelmoDlg::OnWindowModuleClosing(int module, LPARAM value)
{
    CModuleRegistry& reg = Modules();
    // Most of these windows send no value: whichever window of the module is open goes.
    const auto* window = reinterpret_cast<const win::ui::Window*>(value);
    switch (module) {
    case MODULE_HISTORY_VIDEO_MESSAGES:
    case MODULE_HISTORY_CALLS:
    case MODULE_HISTORY_RECORDINGS:
    case MODULE_PHONE_BOOK:
    case MODULE_HISTORY_FILES:
    case MODULE_CHAT_HISTORY:
        ForgetClosingWindow(reg, reg.windows, module, module == MODULE_CHAT_HISTORY ? window : nullptr);
        if (module == MODULE_CHAT_HISTORY)
            reg.chatHistory = {};
        // The owner of the history window's last context menu goes with it.
        m_hLastUsedTreeParent = nullptr;
        return true;
    case MODULE_CHANGE_PASSWORD:
    case MODULE_CONTACT_CARD:
    case MODULE_ADD_PHONE_NUMBER: ForgetClosingWindow(reg, reg.windows, module, nullptr); return true;
    case MODULE_ABOUT:
    case MODULE_UPDATE_VERSION: ForgetClosingWindow(reg, reg.windows, module, window); return true;
    case MODULE_PHONE_BOOK_UPDATE:
        ForgetClosingWindow(reg, reg.windows, module, window);
        m_pPhoneBookUpdateDlg = nullptr;
        return true;
    case MODULE_DISPLAY_PICTURE:
        ForgetClosingWindow(reg, reg.windows, module, nullptr);
        m_pDisplayPictureWnd = nullptr;
        SetCameraInUseState(kCameraDisplayPicture, true);
        return true;
    case MODULE_EXTERNAL_APP:
        ForgetClosingWindow(reg, reg.windows, module, window);
        // The program's answer is in its entry now.
        if (hist::CEAMgr::HasInstance())
            hist::GetEAMgr()->OnChanged(0);
        return true;
    case MODULE_WELCOME:
        // The value is the user's "don't show again".
        ForgetClosingWindow(reg, reg.windows, module, nullptr);
        OnWelcomeClosed(value != 0);
        return true;
    default: return false;
    }
}
