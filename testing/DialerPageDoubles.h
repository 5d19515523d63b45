// Recording stand-ins for the dialer pages (the main list's manual dialer, the picker's phone and
// share-link pages, the dialer panel's utilities panel): each is a plain child window that writes every call it gets into a shared log.
// `failCreate` makes its creation fail. ScriptedContactDialogs stands in for the e-mail and phone-number
// import dialogs. Register them with the Register*Maker calls of
// rosterui/DialerPages.h (ScopedDialerPageMakers does it for a test's lifetime).
#pragma once

#include "model/GUIUsers.h"
#include "rosterui/DialerPages.h"

#include <memory>
#include <string>
#include <vector>

namespace velmo_test {

struct DialerPageLog {
    std::vector<std::u16string> calls;
    bool failCreate = false;
    int made = 0;
};

template <class Interface>
class RecordingPage : public Interface {
public:
    RecordingPage(DialerPageLog& log, std::u16string name) : m_log(log), m_name(std::move(name)) { ++m_log.made; }
    ~RecordingPage() override { Note(u"deleted"); }
    BOOL Create(win::ui::Window* parent) override
    {
        Note(u"create " + std::u16string(parent ? u"child" : u"top"));
        if (m_log.failCreate)
            return FALSE;
        m_window = std::make_unique<win::ui::Window>(parent);
        m_window->resize(50, 30);
        return TRUE;
    }
    win::ui::Window* GetWindow() override { return m_window.get(); }

protected:
    void Note(const std::u16string& what) { m_log.calls.push_back(m_name + u": " + what); }

private:
    DialerPageLog& m_log;
    std::u16string m_name;
    std::unique_ptr<win::ui::Window> m_window;
};

class RecordingContactListDialer : public RecordingPage<IContactListDialer> {
public:
    explicit RecordingContactListDialer(DialerPageLog& log) : RecordingPage(log, u"dialer") {}
    void ReselectCountry() override { Note(u"reselect country"); }
    void ClosePopup() override { Note(u"close popup"); }
    void UpdateTexts() override { Note(u"texts"); }
    void SelectCountry(int index) override { Note(u"country " + ToText(index)); }
    void SetNumberText(const std::u16string& text) override { Note(u"number " + text); }
    // Notes "credits <talk time as shown> <cents>".
    void SetCredits(DWORD seconds, LONG cents) override
    {
        Note(u"credits " + FormatDialerTalkTime(seconds) + u" " + ToText(cents));
    }
    static std::u16string ToText(long n)
    {
        const std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    }
};

class RecordingPhonePage : public RecordingPage<IPickerPhonePage> {
public:
    explicit RecordingPhonePage(DialerPageLog& log) : RecordingPage(log, u"phone") {}
    void SetCountry(int index) override { Note(u"country " + ToText(index)); }
    void LayoutCredits() override { Note(u"credits"); }
    static std::u16string ToText(int n)
    {
        const std::string s = std::to_string(n);
        return std::u16string(s.begin(), s.end());
    }
};

class RecordingLinkPage : public RecordingPage<IPickerLinkPage> {
public:
    explicit RecordingLinkPage(DialerPageLog& log) : RecordingPage(log, u"link") {}
    void SetMode(int broadcast, const std::u16string& text) override
    {
        Note(u"mode " + RecordingPhonePage::ToText(broadcast) + u" " + text);
    }
    void SetLink(const std::u16string& text, int flag) override
    {
        Note(u"link " + text + u" " + RecordingPhonePage::ToText(flag));
    }
};

// The dialer panel's utilities panel: keeps its mode, the save-number pane's number and how often
// the search cue was reset.
class RecordingDialerUtils : public RecordingPage<IDialerUtilsPanel> {
public:
    explicit RecordingDialerUtils(DialerPageLog& log) : RecordingPage(log, u"utils") {}
    void SetMode(int mode) override
    {
        m_mode = mode;
        Note(u"mode " + RecordingPhonePage::ToText(mode));
    }
    int GetMode() const override { return m_mode; }
    void ResetSearchCue() override { Note(u"search cue"); }
    void SetSaveNumber(const std::u16string& number) override
    {
        saveNumber = number;
        Note(u"save " + number);
    }
    std::u16string saveNumber;

private:
    int m_mode = kNone;
};

// Registers the recording utilities panel maker for its lifetime; `last` is the panel made last.
class ScopedDialerUtilsMaker {
public:
    DialerPageLog log;
    RecordingDialerUtils* last = nullptr;
    ScopedDialerUtilsMaker()
    {
        RegisterDialerUtilsPanelMaker([this] {
            auto panel = std::make_unique<RecordingDialerUtils>(log);
            last = panel.get();
            return panel;
        });
    }
    ~ScopedDialerUtilsMaker() { RegisterDialerUtilsPanelMaker({}); }
};

// Registers the three recording makers for its lifetime, all writing into `log`.
class ScopedDialerPageMakers {
public:
    DialerPageLog log;
    ScopedDialerPageMakers()
    {
        RegisterContactListDialerMaker([this] { return std::make_unique<RecordingContactListDialer>(log); });
        RegisterPickerPhonePageMaker([this] { return std::make_unique<RecordingPhonePage>(log); });
        RegisterPickerLinkPageMaker([this] { return std::make_unique<RecordingLinkPage>(log); });
    }
    ~ScopedDialerPageMakers()
    {
        RegisterContactListDialerMaker({});
        RegisterPickerPhonePageMaker({});
        RegisterPickerLinkPageMaker({});
    }
};

// The e-mail and phone-number import dialogs, registered for its lifetime: each opening is recorded
// and answered with `answer`; an import answered IDOK holds `importEntries`.
class ScriptedContactDialogs {
public:
    struct Opening {
        std::u16string dialog; // "e-mail" or "import"
        win::ui::Window* parent;
        int preselected; // contacts handed to preselect; -1 for none
        int mode;
    };
    std::vector<Opening> openings;
    int answer = win::ui::IDOK;
    std::vector<std::u16string> importEntries;

    ScriptedContactDialogs()
    {
        RegisterAddEMailDialogMaker([this](win::ui::Window* parent, CGUIUsers* users, int mode) {
            return std::make_unique<EMail>(*this, parent, users ? static_cast<int>(users->GetCount()) : -1, mode);
        });
        RegisterImportPhoneNumbersDialogMaker(
            [this](win::ui::Window* parent) { return std::make_unique<Import>(*this, parent); });
    }
    ~ScriptedContactDialogs()
    {
        RegisterAddEMailDialogMaker({});
        RegisterImportPhoneNumbersDialogMaker({});
    }

private:
    class EMail : public IAddEMailDialog {
    public:
        EMail(ScriptedContactDialogs& s, win::ui::Window* parent, int preselected, int mode)
            : m_s(s), m_opening{u"e-mail", parent, preselected, mode}
        {
        }
        int DoModal() override
        {
            m_s.openings.push_back(m_opening);
            return m_s.answer;
        }

    private:
        ScriptedContactDialogs& m_s;
        Opening m_opening;
    };
    class Import : public IImportPhoneNumbersDialog {
    public:
        Import(ScriptedContactDialogs& s, win::ui::Window* parent) : m_s(s), m_parent(parent) {}
        int DoModal() override
        {
            m_s.openings.push_back({u"import", m_parent, -1, 0});
            if (m_s.answer == win::ui::IDOK)
                m_entries = m_s.importEntries;
            return m_s.answer;
        }
        const std::vector<std::u16string>& GetEntries() const override { return m_entries; }

    private:
        ScriptedContactDialogs& m_s;
        win::ui::Window* m_parent;
        std::vector<std::u16string> m_entries;
    };
};

} // namespace velmo_test
