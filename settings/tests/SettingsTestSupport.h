// What the settings window tests share: scripted stub pages in place of the fifteen real ones (each
// writes what the window asks of it into one log and answers from its script), an observer of the
// window's subject that records the events it hears and answers the questions from its own script,
// and a fixture that opens the window as the main window does, on a GUI loop whose window timers run
// on a virtual clock.
#pragma once

#include "guiutils/GuiEvents.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/QtLoop.h"
#include "settings/SettingsDlg.h"
#include "settings/SettingsEvents.h"
#include "settings/SettingsPageBase.h"
#include "testing/ScriptedHosts.h"
#include "testing/VirtualTimerLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPointer>

#include <array>
#include <string>
#include <vector>

namespace settingstest {

// Whether a check box is checked.
inline bool Checked(win::ui::CheckBox& box) { return box.GetCheck() == BST_CHECKED; }

// How a stub page answers.
struct PageScript {
    bool modified = false;    // what UpdateModifiedFlag finds
    bool refuseLeave = false; // CanLeavePage fails
    bool invalid = false;     // ValidateChanges fails
    bool webSave = false;     // PageSaveChanges starts a save that waits for a reply
};

inline std::string Text(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class StubPage : public CSettingsPageBase, public ISettingsBlockedUsersPage, public ISettingsVideoCallPage {
public:
    StubPage(CSettingsDlg* owner, const SettingsPageInfo& info, const std::u16string& title, PageScript& script,
             std::vector<std::string>& log)
        : CSettingsPageBase(info.templateId, owner, info.id, title, info.iconId), m_script(script), m_log(log)
    {
        Note("made");
    }
    ~StubPage() override { Note("deleted"); }

    void UpdateModifiedFlag() override
    {
        Note("update");
        m_bModified = m_script.modified;
    }
    bool CanLeavePage() override
    {
        Note("canleave");
        return Answer(!m_script.refuseLeave, u"You cannot leave this page");
    }
    bool ValidateChanges() override
    {
        Note("validate");
        return Answer(!m_script.invalid, u"This page is not valid");
    }
    void PageSaveChanges() override
    {
        Note("save");
        if (m_script.webSave && GetOwner())
            GetOwner()->BeginPageSave();
    }
    void LoadSettings() override { Note("load"); }
    void OnSignedIn() override { Note("signedin"); }
    void OnSignedOut() override { Note("signedout"); }
    void InitControls() override { Note("init"); }
    void SetTexts() override { Note("texts"); }
    void LayoutControls() override { Note(IsInitialised() ? "layout" : "layout before init"); }
    void ReloadBlockedUsers() override { Note("reload blocked"); }
    void SetPrivacyFlags(bool showVideoAuto, bool acceptAnyCalls) override
    {
        Note(std::string("privacy ") + (showVideoAuto ? "1" : "0") + (acceptAnyCalls ? "1" : "0"));
    }

    // Makes the stub's modified mark what its script says (as UpdateModifiedFlag would).
    void MarkModified() { m_bModified = m_script.modified; }

private:
    void Note(const std::string& what) { m_log.push_back(std::to_string(GetPageId()) + " " + what); }
    bool Answer(bool ok, const char16_t* error)
    {
        if (ok)
            return true;
        m_sErrorText = error;
        PostMessage(WM_SETTINGS_PAGE_ERROR, 0, 0);
        return false;
    }

    PageScript& m_script;
    std::vector<std::string>& m_log;
};

// The main window as the settings window's observer: records every event (its type and payload) and
// answers the questions from its script.
class RecordingObserver : public CObserver {
public:
    std::vector<WORD> types;
    std::vector<std::string> payloads;
    // The answers.
    DWORD videoMessageBusy = 0, videoMessageWindow = 0, recorderBusy = 0, recording = 0, hardware = 0;
    bool callMeEnabled = false;
    std::u16string callMePassword;
    // The number of the last closing module, and whether page windows still lived when it came.
    int closingModule = -1;
    std::function<void()> onClosing;

    void OnNotify(CEvtBase* event) override
    {
        types.push_back(event->GetType());
        payloads.push_back(Payload(event));
        if (auto* e = dynamic_cast<CEvSU_AskVideoMessageStates*>(event)) {
            e->m_dwBusy = videoMessageBusy;
            e->m_dwWindowOpen = videoMessageWindow;
        } else if (auto* e = dynamic_cast<CEvSU_AskRecordingStates*>(event)) {
            e->m_dwRecorderBusy = recorderBusy;
            e->m_dwRecording = recording;
        } else if (auto* e = dynamic_cast<CEvSU_AskVideoCallLinkInitParams*>(event)) {
            e->m_bEnabled = callMeEnabled;
            e->m_strPassword = callMePassword;
        } else if (auto* e = dynamic_cast<CEvSU_AskHardwareAcceleration*>(event)) {
            e->m_dwResult = hardware;
        } else if (auto* e = dynamic_cast<CEvGEN_ModuleIsClosing*>(event)) {
            closingModule = e->m_Module;
            if (onClosing)
                onClosing();
        }
        CObserver::OnNotify(event);
    }

private:
    static std::string Payload(CEvtBase* event)
    {
        if (auto* e = dynamic_cast<CEvSU_ChangeStatusToAway*>(event))
            return e->m_bAway ? "away" : "not away";
        if (auto* e = dynamic_cast<CEvSU_ShowEmoticons*>(event))
            return e->m_bShow ? "show" : "hide";
        if (auto* e = dynamic_cast<CEvSU_SetPrivacyFlags*>(event))
            return std::to_string(e->m_ShowVideoAuto) + std::to_string(e->m_AcceptAnyCalls);
        if (auto* e = dynamic_cast<CEvSU_SetVideoCallLinkParams*>(event))
            return Text(e->m_strEnabled) + " " + Text(e->m_strPassword);
        if (auto* e = dynamic_cast<CEvSU_AudioDevsChanged*>(event))
            return std::to_string(e->m_Mic.Data1) + " " + std::to_string(e->m_Speakers.Data1) + " " +
                   std::to_string(e->m_AppSpeakers.Data1);
        if (auto* e = dynamic_cast<CEvGEN_ShowModule*>(event))
            return "module " + std::to_string(e->m_Module) + " " + std::to_string(e->m_Object);
        if (auto* e = dynamic_cast<CEvSU_UnblockUsers*>(event))
            return std::to_string(e->m_pUsers ? e->m_pUsers->GetCount() : 0) + " users";
        return {};
    }
};

// Opens the settings window as the main window does: its observer first, then the window, shown; null
// when it could not be made.
inline CSettingsDlg* OpenSettingsWindow(CObserver& observer)
{
    auto* dlg = new CSettingsDlg;
    dlg->Attach(&observer);
    if (!dlg->Create()) {
        delete dlg;
        return nullptr;
    }
    dlg->SetAutoDelete(true);
    dlg->show();
    return dlg;
}

// 0xRRGGBB of a picture's pixel.
inline uint32_t Rgb(const QImage& picture, int x, int y) { return picture.pixel(x, y) & 0xFFFFFF; }

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&loop);
        auto& makers = SettingsPageMakers();
        for (size_t id = 0; id < makers.size(); ++id)
            makers[id] = [this](CSettingsDlg& owner, const SettingsPageInfo& info, const std::u16string& title)
                -> std::unique_ptr<CSettingsPageBase> {
                if (skip[static_cast<size_t>(info.id)])
                    return nullptr;
                return std::make_unique<StubPage>(&owner, info, title, scripts[static_cast<size_t>(info.id)], log);
            };
    }
    void TearDown() override
    {
        if (dlg && !dlg->IsDestroyed())
            dlg->DestroyWindow();
        Drain();
        SettingsPageMakers() = DefaultSettingsPageMakers();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Opens the window as the main window does: observer first, then the window, shown.
    void Open()
    {
        dlg = OpenSettingsWindow(observer);
        ASSERT_NE(dlg, nullptr);
    }
    StubPage* Page(int id) { return dlg ? static_cast<StubPage*>(dlg->GetPage(id)) : nullptr; }
    // Runs the work posted so far (closing, page errors).
    void Drain()
    {
        testsupport::DrainPosted(qt);
        // The deferred deletion of a destroyed window.
        if (dlg && dlg->IsDestroyed())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool Closed() const { return !dlg || dlg->IsDestroyed(); }
    // The log lines since the last call.
    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

    win::ui::QtLoop qt;
    testsupport::VirtualTimerLoop loop{qt};
    velmo_test::ScriptedDialogHost boxes;
    RecordingObserver observer;
    std::array<PageScript, kSettingsPageCount> scripts{};
    std::array<bool, kSettingsPageCount> skip{};
    std::vector<std::string> log;
    QPointer<CSettingsDlg> dlg;
};

} // namespace settingstest
