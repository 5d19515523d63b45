// Shared pieces of the video-call engine tests: a recording engine on the video-call engine base, and
// plain scene objects (call messages, phone tiles, users groups, a link background) that answer the
// interfaces the base asks for.
#pragma once

#include "model/BitmapCore.h"
#include "render/VCRenEng.h"
#include "vcall/RenderEvents.h"
#include "render/tests/RenderTestSupport.h"

#include <mutex>

namespace render_test {

// A call message of a given record.
class TestUIObj : public CImplRenderObjBase, public virtual IUIObj {
public:
    explicit TestUIObj(const UIRecord& record) : CImplRenderObjBase(u"ui" + std::u16string(1, char16_t(u'A' + record.type))), m_record(record) {}
    void* FindInterface(REFIID iid) override
    {
        if (iid == IUIObj::kIID)
            return static_cast<IUIObj*>(this);
        return CImplRenderObjBase::FindInterface(iid);
    }
    void Init(const UIRecord&) override {}
    void Arrange(int w, int h, int index) override
    {
        arranged = true;
        areaW = w;
        areaH = h;
        stackIndex = index;
    }
    void SetType(int type) override { m_record.type = type; }
    int GetType() override { return m_record.type; }
    CVCUser* GetFirstUser() override { return m_record.first.Get(); }
    CVCUser* GetSecondUser() override { return m_record.second.Get(); }
    UIRecord GetRecord() override { return m_record; }
    SIZE GetObjectSize() override { return SIZE{235, 93}; }

    bool arranged = false;
    int areaW = 0, areaH = 0, stackIndex = -1;

private:
    UIRecord m_record;
};

// A tile of a participant; as a phone tile it also notes its size mode.
class TestTile : public CImplRenderObjBase, public virtual IPhoneObj {
public:
    TestTile(const std::u16string& name, CVCUser* user) : CImplRenderObjBase(name), m_user(user) {}
    void* FindInterface(REFIID iid) override
    {
        if (iid == IVCRenderObj::kIID)
            return static_cast<IVCRenderObj*>(this);
        if (iid == IPhoneObj::kIID)
            return static_cast<IPhoneObj*>(this);
        return CImplRenderObjBase::FindInterface(iid);
    }
    void SetUser(CVCUser* user) override { m_user = user; }
    CObjPtr<CVCUser> GetUser() override { return m_user; }
    void SetVideoFlag(bool) override {}
    bool GetVideoFlag() override { return false; }
    SIZE GetSize() override { return SIZE{356, 292}; }
    RECT GetVideoRect() override { return RECT{}; }
    ComPtr<IRenderObj> CreateButton(const std::u16string&, CSystemButton*) override { return {}; }
    void LayoutButtons() override {}
    void SetSizeMode(int mode) override { sizeMode = mode; }
    int GetSizeMode() override { return sizeMode; }
    void DrawInto(Gdiplus::Graphics&) override {}

    int sizeMode = -1;

private:
    CObjPtr<CVCUser> m_user;
};

// A users group that only holds tiles.
class TestGroup : public CImplRenderObjBase, public virtual IVCRenEng::IUsersGroup {
public:
    explicit TestGroup(const std::u16string& name) : CImplRenderObjBase(name) {}
    void* FindInterface(REFIID iid) override
    {
        if (iid == IVCRenEng::IUsersGroup::kIID)
            return static_cast<IVCRenEng::IUsersGroup*>(this);
        return CImplRenderObjBase::FindInterface(iid);
    }
    void SetFirstFlag(bool f) override { first = f; }
    bool GetFirstFlag() override { return first; }
    void SetSecondFlag(bool f) override { second = f; }
    bool GetSecondFlag() override { return second; }
    int CountUsers() override { return GetChildCount(); }
    int CountOtherUsers() override { return 0; }
    int CountUpUsers() override { return 0; }
    int CountPhoneUsers() override { return 0; }
    int FindUserById(const std::u16string&) override { return -1; }
    int FindUserByRid(int) override { return -1; }
    void ClientUp(CVCUser*) override {}
    void ClientDown(int) override {}
    void ClientDownFinished(int) override {}
    ComPtr<IVCRenderObj> CreateUserObject(CVCUser*) override { return {}; }

    bool first = true, second = true;
};

// A background with a link.
class TestLinkImage : public CImplRenderObjBase, public ILinkObject {
public:
    TestLinkImage() : CImplRenderObjBase(u"background") {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return CImplRenderObjBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return CImplRenderObjBase::AddRef(); }
    ULONG Release() override { return CImplRenderObjBase::Release(); }
    void* FindInterface(REFIID iid) override
    {
        if (iid == ILinkObject::kIID)
            return static_cast<ILinkObject*>(this);
        return CImplRenderObjBase::FindInterface(iid);
    }
    void SetLink(const std::u16string& link) override { m_link = link; }
    std::u16string GetLink() override { return m_link; }

private:
    std::u16string m_link;
};

// A journal that several threads write.
struct Journal {
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(std::string line)
    {
        std::lock_guard g(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> Take()
    {
        std::lock_guard g(lock);
        return std::exchange(lines, {});
    }
};

inline std::string IdOf(CVCUser* user)
{
    if (!user)
        return "-";
    const std::u16string& id = user->GetId();
    return std::string(id.begin(), id.end());
}

// The application's side: notes every request in the shared journal.
class JournalEvents : public RenderEvents {
public:
    explicit JournalEvents(Journal& j) : m_journal(j) {}
    void CancelCallTo(const std::u16string& id, bool phone) override
    {
        m_journal.Add("CancelCallTo " + std::string(id.begin(), id.end()) + " " + std::to_string(phone));
    }
    void OnRenderChanged(BYTE mode, bool created, bool flag) override
    {
        m_journal.Add("OnRenderChanged " + std::to_string(mode) + std::to_string(created) + std::to_string(flag));
    }
    void DropCall(LONG rid) override { m_journal.Add("DropCall " + std::to_string(rid)); }
    void SetSharingState(LONG a, LONG b, LONG c) override
    {
        m_journal.Add("SetSharingState " + std::to_string(a) + std::to_string(b) + std::to_string(c));
    }
    void StopSharing() override { m_journal.Add("StopSharing"); }
    void Minimize(CVCUser* user, bool on) override { m_journal.Add("Minimize " + IdOf(user) + " " + std::to_string(on)); }
    void SetFullscreen(CVCUser* user, bool a, bool b) override
    {
        m_journal.Add("SetFullscreen " + IdOf(user) + " " + std::to_string(a) + std::to_string(b));
    }
    void UserChanged() override { m_journal.Add("UserChanged"); }

private:
    Journal& m_journal;
};

// A video-call engine that notes the call events it gets; its layers are plain test objects, its UI
// objects TestUIObj.
class RecordingVCEngine : public CImplVCRenEngBase {
public:
    explicit RecordingVCEngine(Journal* journal = nullptr, bool record = false) : m_journal(journal)
    {
        m_record = record;
        SetDevice(device.Get());
    }
    int32_t GetEngineType() override { return kEngine2DRoom; }
    void BeginFrame() override {}
    void Present() override {}
    void GetSnapShot(BitmapCore&) override {}
    bool CreateLayers() override
    {
        RemoveChild(u"videos");
        RemoveChild(u"phones");
        m_videoGroup = new TestGroup(u"videos");
        m_phoneGroup = new TestGroup(u"phones");
        AddChild(m_videoGroup.Get());
        AddChild(m_phoneGroup.Get());
        return CImplVCRenEngBase::CreateLayers();
    }
    void ClientUp(CVCUser* user) override { Note("ClientUp " + IdOf(user)); }
    void SetBackgroundImage(BitmapCore* picture, const std::u16string& link) override
    {
        Note("SetBackgroundImage " + (picture ? std::to_string(picture->GetWidth()) + "x" + std::to_string(picture->GetHeight()) : "none") +
             " " + std::string(link.begin(), link.end()));
    }
    void ClientDown(int32_t rid) override { Note("ClientDown " + std::to_string(rid)); }
    void ClientFrame(CVCUser* user) override
    {
        if (throwInFrame)
            SYSUtils::RaiseHResult(E_FAIL);
        Note("ClientFrame " + IdOf(user));
    }
    void ClientStatus(CVCUser* user) override { Note("ClientStatus " + IdOf(user)); }
    void Zoom(CVCUser* user) override { Note("Zoom " + IdOf(user)); }
    void LeaveSession() override { Note("LeaveSession"); }
    void StartConnect() override { Note("StartConnect"); }
    void StopConnect() override { Note("StopConnect"); }
    void CallFailed() override { Note("CallFailed"); }
    void EndOfCall() override { Note("EndOfCall"); }
    void StopWaiting() override { Note("StopWaiting"); }
    void SwitchingToConf() override { Note("SwitchingToConf"); }
    void StartSkypeCall() override { Note("StartSkypeCall"); }
    void StartRecording(bool on, bool own) override { Note("StartRecording " + std::to_string(on) + std::to_string(own)); }
    void CallBusy(const std::u16string& a, const std::u16string& b) override
    {
        Note("CallBusy " + std::string(a.begin(), a.end()) + " " + std::string(b.begin(), b.end()));
    }
    void CallAccepted(const std::u16string& a, const std::u16string&, bool c) override
    {
        Note("CallAccepted " + std::string(a.begin(), a.end()) + " " + std::to_string(c));
    }
    void CancelCall(const std::u16string& a, const std::u16string&) override { Note("CancelCall " + std::string(a.begin(), a.end())); }
    void SwitchUser(const std::u16string& a, const std::u16string&, CAObject* obj) override
    {
        Note("SwitchUser " + std::string(a.begin(), a.end()) + " " + IdOf(dynamic_cast<CVCUser*>(obj)));
    }
    void RenderModeChangeInfo(CVCUser* user, int32_t code) override
    {
        Note("RenderModeChangeInfo " + IdOf(user) + " " + std::to_string(code));
    }
    void DskViewFrame(CAObject* frame) override
    {
        Note("DskViewFrame");
        lastDesktopFrame = frame;
    }
    ComPtr<IRenderObj> AddUI(const UIRecord& record) override
    {
        Note("AddUI " + std::to_string(record.type) + " " + IdOf(record.first.Get()) + " " + IdOf(record.second.Get()));
        if (!m_uiLayer)
            return {};
        ComPtr<IRenderObj> ui(new TestUIObj(record));
        m_uiLayer->AddChild(ui.Get());
        return ui;
    }
    void SetSize(int32_t w, int32_t h, bool notify) override
    {
        Note("SetSize " + std::to_string(w) + "x" + std::to_string(h));
        CImplVCRenEngBase::SetSize(w, h, notify);
    }
    void Pause(bool pause) override
    {
        Note(pause ? "Pause" : "Resume");
        CImplVCRenEngBase::Pause(pause);
    }
    void Note(std::string line)
    {
        if (m_journal)
            m_journal->Add(std::move(line));
    }
    using CImplVCRenEngBase::m_record;
    void SetRenderMode(int32_t mode) { m_renderMode = mode; }

    ComPtr<CountingDevice> device{new CountingDevice};
    std::atomic<bool> throwInFrame{false};
    CObjPtr<CAObject> lastDesktopFrame;

private:
    Journal* m_journal;
};

} // namespace render_test
