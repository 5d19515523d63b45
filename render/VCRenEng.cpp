#include "render/VCRenEng.h"

#include "model/GUIUser.h"
#include "platform/ui/FrameSlot.h"
#include "render/RenderEffects.h"
#include "render/RenderMgr.h"
#include "render/UIObjs.h"
#include "runtime/Log.h"
#include "vcall/RecWriteLock.h"
#include "vcall/VCUser.h"

#include <cstring>

namespace RenderEngine {

namespace {

// Render record types of the engine state.
constexpr BYTE kRecEngineHeader = 0x85;
constexpr BYTE kRecEngineEnd = 0x86;
constexpr BYTE kRecCallState = 0x88;
constexpr BYTE kRecUIObject = 0x4A;
// Render records of the participants' events.
constexpr BYTE kRecClientUp = 0x41;
constexpr BYTE kRecClientDown = 0x42;
constexpr BYTE kRecMinimize = 0x43;
constexpr BYTE kRecRestore = 0x44;
constexpr BYTE kRecZoom = 0x45;
constexpr BYTE kRecClientStatus = 0x46;
constexpr BYTE kRecLeaveSession = 0x47;
// Render records of the call-state messages.
constexpr BYTE kRecStopConnect = 0x48;
constexpr BYTE kRecStopSwitching = 0x49;
constexpr BYTE kRecAddUI = 0x4A;
constexpr BYTE kRecRemoveUI = 0x4B;
constexpr BYTE kRecReplaceUI = 0x4C;
constexpr BYTE kRecRecording = 0x4F;

const LogSite kUILayerSite{LogTag("vren"), u"VCallRenderEngine", 694, LOG_INFO};
const LogSite kUIObjectSite{LogTag("vren"), u"VCallRenderEngine", 698, LOG_INFO};

// The recording notes and the full-screen hint: never recorded, and not shown by engines without a
// window (those that draw recordings).
bool IsUnrecordedMessage(int type)
{
    return type == IUIObj::uiRecordingNote || type == IUIObj::uiRecordingNoteOther || type == IUIObj::uiExitFullScreen;
}
bool IsCallMessage(int type)
{
    return type == IUIObj::uiMyCall || type == IUIObj::uiSomeCall || type == IUIObj::uiMyCallPhone ||
           type == IUIObj::uiSomeCallPhone;
}
std::u16string IdOfUser(CVCUser* user) { return user ? user->GetId() : std::u16string(); }

// The lines the engine's participant moves log, under the source name and lines the logs are read by.
const LogSite kRestoreSite{LogTag("vren"), u"VCallRenderEngine", 404, LOG_INFO};
const LogSite kZoomSite{LogTag("vren"), u"VCallRenderEngine", 480, LOG_INFO};

const char16_t* IdOrNull(CVCUser* user) { return user ? user->GetId().c_str() : u"(null)"; }
int VCRenEngRidOf(CVCUser* user) { return static_cast<int>(user->GetRemoteId()); }

// The tile of `rid` in the video group, else in the phone group; null when neither has it.
ComPtr<IRenderObj> FindTileByRid(IVCRenEng::IUsersGroup* video, IVCRenEng::IUsersGroup* phone, int rid)
{
    for (IVCRenEng::IUsersGroup* group : {video, phone}) {
        if (!group)
            continue;
        const int index = group->FindUserByRid(rid);
        if (index >= 0)
            return group->GetChild(index);
    }
    return {};
}

// The key of a render object in the recording: its reference's 32-bit value.
DWORD ObjectKey(const void* object) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(object)); }

bool VCRenEngIsTelephone(CVCUser* user) { return user && user->m_Status.IsTelephone(); }

// Calls `each` with the participant of every tile of `group` that answers IVCRenderObj.
template <class Each>
void ForEachTileUser(IRenderObj* group, Each&& each)
{
    if (!group)
        return;
    const int count = group->GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IRenderObj> child = group->GetChild(i);
        if (ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(child.Get()))
            if (CObjPtr<CVCUser> user = tile->GetUser())
                each(user);
    }
}

} // namespace

CImplVCRenEngBase::~CImplVCRenEngBase()
{
    m_uiLayer = nullptr;
    m_phoneGroup = nullptr;
    m_videoGroup = nullptr;
    m_mainUser = nullptr;
}

void* CImplVCRenEngBase::FindInterface(REFIID iid)
{
    if (iid == IVCRenEng::kIID)
        return static_cast<IVCRenEng*>(this);
    return CImplRenderEngineBase::FindInterface(iid);
}

bool CImplVCRenEngBase::Init(HWND window, CObjPtr<CVideoCallState> state, bool windowFlag)
{
    if (!CImplRenderEngineBase::Init(window, state, windowFlag))
        return false;
    m_flatLayout = !windowFlag;
    if (state) {
        if (state->m_featured.Get() != m_mainUser.Get())
            m_mainUser = state->m_featured;
        m_renderMode = state->m_renderMode;
        for (const CObjPtr<CVCUser>& user : state->m_participants)
            ClientUp(user.Get());
        for (const UIRecord& record : state->m_overlays)
            AddUI(record);
    }
    if (m_record) {
        ComPtr<IRenderMgr> mgr;
        GetRenderMgr(&mgr);
        if (mgr) {
            mgr->SetRecorderRid(GetRecordingId());
            CRecWriteLock lock(static_cast<DWORD>(mgr->GetRecorderRid()));
            WriteRecordingHeader(lock);
        }
    }
    return true;
}

bool CImplVCRenEngBase::IsStackedMessage(int type)
{
    switch (type) {
    case IUIObj::uiCallCanceled:
    case IUIObj::uiMyCall:
    case IUIObj::uiSomeCall:
    case IUIObj::uiNoRespond:
    case IUIObj::uiBusy:
    case IUIObj::uiMyCallPhone:
    case IUIObj::uiSomeCallPhone:
    case IUIObj::uiSkypeCall:
        return true;
    default:
        return type >= IUIObj::uiWaitForConnect && type <= IUIObj::uiSwitchingToHDFail;
    }
}

ComPtr<IUIObj> CImplVCRenEngBase::UIObjAt(IRenderObj* layer, int index)
{
    if (!layer)
        return {};
    ComPtr<IRenderObj> child = layer->GetChild(index);
    return QueryRenderInterface<IUIObj>(child.Get());
}

CObjPtr<CVideoCallState> CImplVCRenEngBase::GetCallState()
{
    CObjPtr<CVideoCallState> state(new CVideoCallState);
    state->m_featured = GetMainUser();
    state->m_renderMode = GetRenderMode();
    ForEachTileUser(m_videoGroup.Get(), [&](const CObjPtr<CVCUser>& user) { state->m_participants.push_back(user); });
    ForEachTileUser(m_phoneGroup.Get(), [&](const CObjPtr<CVCUser>& user) { state->m_participants.push_back(user); });
    if (m_uiLayer) {
        const int count = m_uiLayer->GetChildCount();
        for (int i = 0; i < count; ++i)
            if (ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i))
                state->m_overlays.push_back(ui->GetRecord());
    }
    return state;
}

bool CImplVCRenEngBase::CreateLayers()
{
    RemoveChild(u"UI");
    m_uiLayer = new CImplRenderObj(u"UI");
    AddChild(m_uiLayer.Get());
    return true;
}

bool CImplVCRenEngBase::IsMainUser(CVCUser* user)
{
    return user && m_mainUser && user->GetId() == m_mainUser->GetId();
}

int32_t CImplVCRenEngBase::CountCallMessages()
{
    int32_t count = 0;
    if (!m_uiLayer)
        return 0;
    const int n = m_uiLayer->GetChildCount();
    for (int i = 0; i < n; ++i) {
        ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
        if (!ui)
            continue;
        const int type = ui->GetType();
        if (type == IUIObj::uiMyCall || type == IUIObj::uiSomeCall)
            ++count;
        else if ((type == IUIObj::uiCallCanceled || type == IUIObj::uiNoRespond || type == IUIObj::uiBusy) &&
                 !VCRenEngIsTelephone(ui->GetSecondUser()))
            ++count;
    }
    return count;
}

bool CImplVCRenEngBase::HasPhoneCallMessage()
{
    if (!m_uiLayer)
        return false;
    const int n = m_uiLayer->GetChildCount();
    for (int i = 0; i < n; ++i) {
        ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
        if (!ui)
            continue;
        const int type = ui->GetType();
        if (type == IUIObj::uiMyCallPhone)
            return true;
        if ((type == IUIObj::uiCallCanceled || type == IUIObj::uiNoRespond || type == IUIObj::uiBusy) &&
            VCRenEngIsTelephone(ui->GetSecondUser()))
            return true;
    }
    return false;
}

void CImplVCRenEngBase::LayoutScene(bool instant)
{
    if (!m_videoGroup || !m_phoneGroup || !m_uiLayer)
        return;
    if (m_videoGroup->GetChildCount() > 2) {
        if (ComPtr<IRenderObj> watch = m_videoGroup->FindChild(u"watchtogether")) {
            m_videoGroup->RemoveChild(u"watchtogether");
            m_videoGroup->InsertChild(watch.Get(), m_videoGroup->GetChildCount() - 1);
        }
    }
    if (ComPtr<IRenderObj> background = FindChild(u"background"))
        background->Place(ObjPlacement::FromRect(0, 0, m_width, m_height));
    ArrangeVideos(instant);
    ArrangePhones(instant);
    ArrangeLogo(instant);
    ArrangeUIObjects(instant);
    SetDirtyEx(true, false);
}

void CImplVCRenEngBase::ArrangeUIObjects(bool)
{
    if (!m_uiLayer)
        return;
    const SIZE size{m_width, m_height};
    int k = 0;
    const int n = m_uiLayer->GetChildCount();
    for (int i = 0; i < n; ++i) {
        ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
        if (!ui)
            continue;
        if (IsStackedMessage(ui->GetType()))
            ui->Arrange(size.cx, size.cy, k++);
        else
            ui->Arrange(size.cx, size.cy, 0);
    }
}

void CImplVCRenEngBase::ArrangePhones(bool instant)
{
    ComPtr<IRenderObj> strip = FindChild(u"PHONES_BG");
    if (!strip)
        return;
    strip->SetVisible(false);
    strip->SetShown(false);
    if (!m_phoneGroup)
        return;
    const int count = m_phoneGroup->GetChildCount();
    const RECT bounds = strip->GetPlacement()->Bounds();
    const LONG h = bounds.bottom - bounds.top;
    if (count > 0)
        strip->Place(ObjPlacement::FromRect(0, m_height - h, m_width, h));
    const LONG y = m_height - h + (h - 44) / 2;
    for (int i = 0; i < count; ++i) {
        ComPtr<IRenderObj> child = m_phoneGroup->GetChild(i);
        ComPtr<IPhoneObj> phone = QueryRenderInterface<IPhoneObj>(child.Get());
        if (!phone)
            continue;
        CObjPtr<CVCUser> user = phone->GetUser();
        if (VCRenEngIsTelephone(user.Get()) && !m_phoneGroup->GetSecondFlag())
            continue;
        phone->SetSizeMode(2);
        strip->SetVisible(true);
        strip->SetShown(true);
        if (!user)
            continue;
        const LONG left = 58 * i + 4;
        const RECT target{left, y + 1, left + 54, y + 45};
        if (instant) {
            phone->Place(ObjPlacement::FromRect(target.left, target.top, 54, 44));
            continue;
        }
        const RECT now = phone->GetPlacement()->Bounds();
        ComPtr<IRenderObj::IEffect> effect;
        if (now.right - now.left > 1)
            effect = new CImpl2DMoveEffect(phone.Get(), target);
        else
            effect = new CImpl2DShowEffect(phone.Get(), true, nullptr, target);
        StartEffect(phone.Get(), effect.Get());
    }
}

void CImplVCRenEngBase::ShowUserMenu(CVCUser* user, int16_t code)
{
    const HWND window = GetWindow();
    if (!window || !IsWindow(window))
        return;
    std::shared_ptr<void> payload = std::make_shared<CObjPtr<CVCUser>>(user);
    win::PostMessagePayload(window, WM_RENDER_USER_MENU, static_cast<WPARAM>(code), std::move(payload));
}

bool CImplVCRenEngBase::OnLButtonUp(UINT flags, int x, int y)
{
    if (!CImplRenderObjBase::OnLButtonUp(flags, x, y))
        return false;
    if (!IsVisible() || !IsShown())
        return true;
    ComPtr<IRenderObj> background = FindChild(u"background");
    const HWND window = GetWindow();
    const HWND parent = window ? win::ui::GetRenderParent(window) : nullptr;
    if (ComPtr<ILinkObject> link = QueryRenderInterface<ILinkObject>(background.Get()); link && parent) {
        std::shared_ptr<void> text = std::make_shared<std::u16string>(link->GetLink());
        win::PostMessagePayload(parent, WM_RENDER_LINK_CLICKED, 0, std::move(text));
    }
    return false;
}

bool CImplVCRenEngBase::OnRButtonUp(UINT flags, int x, int y)
{
    if (!CImplRenderObjBase::OnRButtonUp(flags, x, y))
        return false;
    if (!IsVisible() || !IsShown())
        return true;
    ShowUserMenu(nullptr, 0);
    return false;
}

void CImplVCRenEngBase::WriteRecordingHeader(CRecWriteLock& lock)
{
    if (!m_record || !lock.Recorder() || !lock.Data())
        return;
    const DWORD stream = GetRecStreamGeneration();
    if (stream != m_recordingStream) {
        m_recordingStream = stream;
        m_headerWritten = false;
    }
    if (m_headerWritten)
        return;
    m_headerWritten = true;
    WriteStateRecords(lock);
}

void CImplVCRenEngBase::WriteState(bool write)
{
    if (!write)
        return;
    CRecWriteLock lock(static_cast<DWORD>(GetRecordingId()));
    WriteStateRecords(lock);
}

void CImplVCRenEngBase::WriteStateRecords(CRecWriteLock& lock)
{
    const DWORD id = static_cast<DWORD>(GetRecordingId());
    if (lock.BeginRecord(kRecEngineHeader)) {
        lock.WriteInt32(id);
        lock.WriteInt32(static_cast<DWORD>(GetEngineType()));
    }
    CObjPtr<CVideoCallState> state = GetCallState();
    state->m_overlays.clear();
    if (lock.BeginRecord(kRecCallState)) {
        lock.WriteInt32(id);
        WriteCallStateRecord(lock, state.Get());
    }
    if (m_uiLayer) {
        const int n = m_uiLayer->GetChildCount();
        for (int i = 0; i < n; ++i) {
            ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
            if (!ui)
                continue;
            const int type = ui->GetType();
            if (type == IUIObj::uiRecordingNote || type == IUIObj::uiRecordingNoteOther || type == IUIObj::uiExitFullScreen)
                continue;
            if (!lock.BeginRecord(kRecUIObject))
                continue;
            lock.WriteInt32(id);
            WriteUIRecord(lock, ui->GetRecord());
            lock.WriteInt32(ObjectKey(static_cast<IRenderObj*>(ui.Get())));
        }
    }
    if (lock.BeginRecord(kRecEngineEnd))
        lock.WriteInt32(id);
}

template <class Body>
void CImplVCRenEngBase::WriteEventRecord(BYTE type, Body&& body)
{
    const DWORD id = static_cast<DWORD>(GetRecordingId());
    CRecWriteLock lock(id);
    if (!lock.Recorder())
        return;
    WriteRecordingHeader(lock);
    if (!lock.BeginRecord(type))
        return;
    lock.WriteInt32(id);
    body(lock);
}

void CImplVCRenEngBase::ClientUp(CVCUser* user)
{
    if (!user || user->GetRemoteId() == 0)
        return;
    {
        // The participant's state goes first, as its own record; then the arrival names its key.
        const DWORD id = static_cast<DWORD>(GetRecordingId());
        CRecWriteLock lock(id);
        if (lock.Recorder()) {
            WriteRecordingHeader(lock);
            const DWORD key = lock.UserKey(user);
            lock.WriteUserState(user, key);
            if (lock.BeginRecord(kRecClientUp)) {
                lock.WriteInt32(id);
                lock.WriteInt32(key);
            }
        }
    }
    if (!m_videoGroup || !m_phoneGroup)
        return;
    const bool toPhones = VCRenEngIsTelephone(user) || m_phoneGroup->FindUserByRid(VCRenEngRidOf(user)) >= 0 ||
                          (m_phoneGroup->GetFirstFlag() && user->m_nMinimized.load() != 0);
    (toPhones ? m_phoneGroup : m_videoGroup)->ClientUp(user);
    if (m_videoGroup->CountUsers() + m_phoneGroup->CountUsers() > 1)
        StopConnect();
    LayoutScene(IsPaused() || IsFullScreen());
}

void CImplVCRenEngBase::ClientDown(int32_t rid)
{
    WriteEventRecord(kRecClientDown, [&](CRecWriteLock& lock) { lock.WriteInt32(static_cast<DWORD>(rid)); });
    if (IsFullScreen() && m_mainUser) {
        ComPtr<IRenderObj> tile = FindTileByRid(m_videoGroup.Get(), m_phoneGroup.Get(), rid);
        if (ComPtr<IVCRenderObj> video = QueryRenderInterface<IVCRenderObj>(tile.Get())) {
            CObjPtr<CVCUser> user = video->GetUser();
            if (user && user->GetId() == m_mainUser->GetId()) {
                ComPtr<IRenderMgr> mgr;
                GetRenderMgr(&mgr);
                if (mgr)
                    mgr->SetFullScreenMode(GetWindow(), m_mainUser.Get(), true, false, false);
            }
        }
    }
    if (m_videoGroup)
        m_videoGroup->ClientDown(rid);
    if (m_phoneGroup)
        m_phoneGroup->ClientDown(rid);
    if (m_videoGroup && m_videoGroup->GetChildCount() == 0)
        m_zoomed = false;
    LayoutScene(IsPaused());
}

void CImplVCRenEngBase::ClientFrame(CVCUser* user)
{
    if (!user || user->GetRemoteId() == 0 || IsPaused())
        return;
    user->SetNewFrameFlag(1);
    const int rid = VCRenEngRidOf(user);
    ComPtr<IRenderObj> tile = FindTileByRid(m_videoGroup.Get(), m_phoneGroup.Get(), rid);
    if (tile && tile->IsVisible() && tile->IsShown())
        SetDirtyEx(true, false);
}

void CImplVCRenEngBase::ClientStatus(CVCUser* user)
{
    if (!user)
        return;
    user->SetChangedFlag(1);
    WriteEventRecord(kRecClientStatus, [&](CRecWriteLock& lock) { lock.WriteInt32(lock.UserKey(user)); });
    for (IUsersGroup* group : {m_videoGroup.Get(), m_phoneGroup.Get()}) {
        if (!group)
            continue;
        const int index = group->FindUserById(user->GetId());
        if (index >= 0)
            if (ComPtr<IRenderObj> tile = group->GetChild(index))
                tile->SetDirty(true);
    }
}

bool CImplVCRenEngBase::MoveTile(CVCUser* user, IUsersGroup* from, IUsersGroup* to, bool toPhones)
{
    if (!user)
        return false;
    const int rid = VCRenEngRidOf(user);
    const int count = from->GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IVCRenderObj> old = QueryRenderInterface<IVCRenderObj>(from->GetChild(i).Get());
        CObjPtr<CVCUser> participant = old ? old->GetUser() : CObjPtr<CVCUser>();
        if (!participant || VCRenEngRidOf(participant.Get()) != rid)
            continue;
        ComPtr<IVCRenderObj> tile = to->CreateUserObject(participant.Get());
        // Without a new tile the participant keeps the one it has rather than vanish.
        if (!tile)
            return false;
        if (participant->IsWatchTogetherUser())
            tile->SetName(participant->GetId());
        from->RemoveChildAt(i);
        participant->m_nMinimized.store(toPhones ? 1 : 0);
        tile->SetVisible(true);
        tile->SetDirty(true);
        const bool ownFirst = participant->m_bSelf && !VCRenEngIsTelephone(participant.Get());
        if (ownFirst) {
            to->InsertChild(tile.Get(), 0);
        } else if (toPhones) {
            int at = to->GetChildCount();
            for (int k = 0; k < to->GetChildCount(); ++k) {
                ComPtr<IVCRenderObj> other = QueryRenderInterface<IVCRenderObj>(to->GetChild(k).Get());
                CObjPtr<CVCUser> otherUser = other ? other->GetUser() : CObjPtr<CVCUser>();
                if (otherUser && VCRenEngIsTelephone(otherUser.Get())) {
                    at = k;
                    break;
                }
            }
            to->InsertChild(tile.Get(), at);
        } else {
            to->AddChild(tile.Get());
        }
        // No stale picture shows in the restored tile.
        if (!toPhones)
            participant->ClearFrame();
        return true;
    }
    return false;
}

void CImplVCRenEngBase::Minimize(CVCUser* user)
{
    WriteEventRecord(kRecMinimize, [&](CRecWriteLock& lock) { lock.WriteInt32(lock.UserKey(user)); });
    SetDirty(true);
    if (IsZoomed())
        Zoom(nullptr);
    if (!m_videoGroup || !m_phoneGroup)
        return;
    const bool moved = MoveTile(user, m_videoGroup.Get(), m_phoneGroup.Get(), true);
    LayoutScene(IsPaused());
    if (moved && user->IsWatchTogetherUser())
        if (const HWND parent = GetWindow() ? win::ui::GetRenderParent(GetWindow()) : nullptr)
            PostMessageW(parent, WM_RENDER_WATCH_MINIMIZED, 0, 0);
}

void CImplVCRenEngBase::Restore(CVCUser* user)
{
    WriteEventRecord(kRecRestore, [&](CRecWriteLock& lock) { lock.WriteInt32(lock.UserKey(user)); });
    LogWrite(&kRestoreSite, u"RestoreVideo %s", IdOrNull(user));
    if (!m_videoGroup || !m_phoneGroup)
        return;
    SetDirtyEx(true, false);
    if (IsZoomed())
        Zoom(nullptr);
    const bool moved = MoveTile(user, m_phoneGroup.Get(), m_videoGroup.Get(), false);
    LayoutScene(IsPaused());
    if (moved && user->IsWatchTogetherUser())
        if (const HWND parent = GetWindow() ? win::ui::GetRenderParent(GetWindow()) : nullptr)
            PostMessageW(parent, WM_RENDER_WATCH_RESTORED, 0, 0);
}

void CImplVCRenEngBase::Zoom(CVCUser* user)
{
    WriteEventRecord(kRecZoom, [&](CRecWriteLock& lock) { lock.WriteInt32(user ? lock.UserKey(user) : 0); });
    LogWrite(&kZoomSite, u"ZoomVideo %s", IdOrNull(user));
    // Without a video group nothing is zoomed or unzoomed: the flag stays as it is.
    if (!m_videoGroup)
        return;
    m_zoomed = user == nullptr;
    const int index = user ? m_videoGroup->FindUserById(user->GetId()) : -1;
    const int count = m_videoGroup->GetChildCount();
    for (int i = 0; i < count; ++i) {
        if (ComPtr<IRenderObj> tile = m_videoGroup->GetChild(i)) {
            tile->SetVisible(i == index || m_zoomed);
            tile->SetDirty(true);
        }
    }
    m_zoomed = !m_zoomed;
    LayoutScene(true);
}

void CImplVCRenEngBase::LeaveSession()
{
    WriteEventRecord(kRecLeaveSession, [](CRecWriteLock&) {});
    if (m_videoGroup)
        m_videoGroup->ClientDown(0);
    if (m_phoneGroup)
        m_phoneGroup->ClientDown(0);
}


// ---------------------------------------------------------------------------------------------
// Call-state messages.

bool CImplVCRenEngBase::HasWindow()
{
    const HWND window = GetWindow();
    return window && IsWindow(window);
}

void CImplVCRenEngBase::LogUILayer()
{
    if (!m_uiLayer || m_uiLayer->GetChildCount() == 0)
        return;
    LogWrite(&kUILayerSite, u"*** UI ");
    const int n = m_uiLayer->GetChildCount();
    for (int i = 0; i < n; ++i) {
        ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
        if (!ui)
            continue;
        LogWrite(&kUIObjectSite, u"***     %d. %-40s (%s)", i, ui->GetName().c_str(),
                 GetUIObjTypeName(ui->GetType()).c_str());
    }
}

ComPtr<IUIObj> CImplVCRenEngBase::FindCallMessage(const std::u16string& first, const std::u16string& second)
{
    if (!m_uiLayer)
        return {};
    const int n = m_uiLayer->GetChildCount();
    for (int i = 0; i < n; ++i) {
        ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
        if (ui && IsCallMessage(ui->GetType()) && IsSameUserId(IdOfUser(ui->GetFirstUser()), first) >= 0 &&
            IsSameUserId(IdOfUser(ui->GetSecondUser()), second) >= 0)
            return ui;
    }
    return {};
}

ComPtr<IRenderObj> CImplVCRenEngBase::AddUI(const UIRecord& record)
{
    if (!m_uiLayer)
        return {};
    ComPtr<IUIObj> ui = CreateUIObj(record);
    const bool windowed = HasWindow();
    if (ui && windowed)
        ui->Init(record);
    ComPtr<IRenderObj> object(ui ? static_cast<IRenderObj*>(ui.Get()) : nullptr);
    if (IsUnrecordedMessage(record.type)) {
        if (!windowed)
            return object;
    } else {
        WriteEventRecord(kRecAddUI, [&](CRecWriteLock& lock) {
            WriteUIRecord(lock, record);
            lock.WriteInt32(ObjectKey(object.Get()));
        });
    }
    if (object && !m_uiLayer->FindChild(object->GetName().c_str())) {
        m_uiLayer->AddChild(object.Get());
        object->SetVisible(true);
        object->SetDirty(true);
        LayoutScene(IsPaused());
        LogUILayer();
    }
    return object;
}

void CImplVCRenEngBase::RemoveUI(IRenderObj* object)
{
    if (!object || !m_uiLayer)
        return;
    const int n = m_uiLayer->GetChildCount();
    for (int i = 0; i < n; ++i) {
        if (m_uiLayer->GetChild(i).Get() == object) {
            WriteEventRecord(kRecRemoveUI, [&](CRecWriteLock& lock) { lock.WriteInt32(ObjectKey(object)); });
            RemoveUIAt(i);
            return;
        }
    }
}

void CImplVCRenEngBase::RemoveUIAt(int32_t index)
{
    if (!m_uiLayer || index < 0 || index >= m_uiLayer->GetChildCount())
        return;
    ComPtr<IRenderObj> child = m_uiLayer->GetChild(index);
    if (ComPtr<IUIObj> ui = QueryRenderInterface<IUIObj>(child.Get()))
        WriteEventRecord(kRecRemoveUI, [&](CRecWriteLock& lock) { lock.WriteInt32(ObjectKey(child.Get())); });
    m_uiLayer->RemoveChildAt(index);
    SetDirtyEx(true, false);
    LayoutScene(IsPaused());
    LogUILayer();
    CheckEndOfCall();
}

ComPtr<IRenderObj> CImplVCRenEngBase::ReplaceMessage(const UIRecord& record, IRenderObj* old, int32_t index)
{
    if (!m_uiLayer)
        return {};
    ComPtr<IUIObj> ui = CreateUIObj(record);
    const bool windowed = HasWindow();
    if (ui && windowed)
        ui->Init(record);
    ComPtr<IRenderObj> object(ui ? static_cast<IRenderObj*>(ui.Get()) : nullptr);
    ComPtr<IRenderObj> keepOld(old);
    if (IsUnrecordedMessage(record.type)) {
        WriteEventRecord(kRecRemoveUI, [&](CRecWriteLock& lock) { lock.WriteInt32(ObjectKey(old)); });
        if (!windowed) {
            if (index < 0)
                RemoveUI(old);
            else
                RemoveUIAt(index);
        }
    } else {
        WriteEventRecord(kRecReplaceUI, [&](CRecWriteLock& lock) {
            WriteUIRecord(lock, record);
            lock.WriteInt32(ObjectKey(old));
            lock.WriteInt32(ObjectKey(object.Get()));
        });
    }
    if (object && old) {
        object->SetVisible(true);
        object->SetEngine(old->GetEngine());
        object->Place(*old->GetPlacement());
        m_uiLayer->ReplaceChild(old, object.Get());
        LayoutScene(IsPaused());
        LogUILayer();
        object->SetDirty(true);
    }
    return object;
}

ComPtr<IRenderObj> CImplVCRenEngBase::ReplaceUI(const UIRecord& record, IRenderObj* old)
{
    return ReplaceMessage(record, old, -1);
}

ComPtr<IRenderObj> CImplVCRenEngBase::ReplaceUIAt(const UIRecord& record, int32_t index)
{
    if (!m_uiLayer)
        return {};
    ComPtr<IRenderObj> old = m_uiLayer->GetChild(index);
    return ReplaceMessage(record, old.Get(), index);
}

void CImplVCRenEngBase::StartConnect()
{
    if (!m_uiLayer || !m_videoGroup || !m_phoneGroup)
        return;
    if (m_uiLayer->FindChild(GetUIObjTypeName(IUIObj::uiConnecting).c_str()))
        return;
    if (m_videoGroup->CountUsers() + m_phoneGroup->CountUsers() < 2)
        AddUI(UIRecord{nullptr, nullptr, IUIObj::uiConnecting, -1.0f});
}

void CImplVCRenEngBase::StopConnect()
{
    if (!m_uiLayer)
        return;
    WriteEventRecord(kRecStopConnect, [](CRecWriteLock&) {});
    for (int type : {IUIObj::uiSwitchToConf, IUIObj::uiConnecting, IUIObj::uiSkypeCall})
        m_uiLayer->RemoveChild(GetUIObjTypeName(type).c_str());
    ArrangeUIObjects(true);
}

void CImplVCRenEngBase::StartSkypeCall()
{
    if (!m_uiLayer || !m_videoGroup || !m_phoneGroup)
        return;
    if (!m_uiLayer->FindChild(GetUIObjTypeName(IUIObj::uiSkypeCall).c_str()))
        AddUI(UIRecord{nullptr, nullptr, IUIObj::uiSkypeCall, 20.0f});
}

void CImplVCRenEngBase::SwitchingToConf() { AddUI(UIRecord{nullptr, nullptr, IUIObj::uiSwitchToConf, -1.0f}); }

void CImplVCRenEngBase::WaitForConnection() { AddUI(UIRecord{nullptr, nullptr, IUIObj::uiWaitForConnect, -1.0f}); }

void CImplVCRenEngBase::StopWaiting()
{
    if (!m_uiLayer)
        return;
    if (ComPtr<IRenderObj> wait = m_uiLayer->FindChild(GetUIObjTypeName(IUIObj::uiWaitForConnect).c_str()))
        RemoveUI(wait.Get());
}

void CImplVCRenEngBase::CallAccepted(const std::u16string& first, const std::u16string& second, bool accepted)
{
    ComPtr<IUIObj> call = FindCallMessage(first, second);
    if (!call)
        return;
    if (accepted)
        RemoveUI(call.Get());
    else
        ReplaceUI(UIRecord{call->GetFirstUser(), call->GetSecondUser(), IUIObj::uiNoRespond, 2.0f}, call.Get());
}

void CImplVCRenEngBase::CallBusy(const std::u16string& first, const std::u16string& second)
{
    if (ComPtr<IUIObj> call = FindCallMessage(first, second))
        ReplaceUI(UIRecord{call->GetFirstUser(), call->GetSecondUser(), IUIObj::uiBusy, 2.0f}, call.Get());
}

void CImplVCRenEngBase::CancelCall(const std::u16string& first, const std::u16string& second)
{
    if (ComPtr<IUIObj> call = FindCallMessage(first, second))
        ReplaceUI(UIRecord{call->GetFirstUser(), call->GetSecondUser(), IUIObj::uiCallCanceled, 2.0f}, call.Get());
}

void CImplVCRenEngBase::SwitchUser(const std::u16string& first, const std::u16string& second, CAObject* user)
{
    if (ComPtr<IUIObj> call = FindCallMessage(first, second))
        ReplaceUI(UIRecord{call->GetFirstUser(), dynamic_cast<CVCUser*>(user), IUIObj::uiMyCall, -1.0f}, call.Get());
}

void CImplVCRenEngBase::CallFailed()
{
    StopConnect();
    AddUI(UIRecord{nullptr, nullptr, IUIObj::uiConnectFailed, 2.0f});
}

void CImplVCRenEngBase::StartRecording(bool on, bool own)
{
    if (!m_uiLayer)
        return;
    WriteEventRecord(kRecRecording, [&](CRecWriteLock& lock) {
        lock.WriteByte(on ? 1 : 0);
        lock.WriteByte(own ? 1 : 0);
    });
    ComPtr<IRenderObj> note = m_uiLayer->FindChild(GetUIObjTypeName(IUIObj::uiRecordingNote).c_str());
    const int type = own ? IUIObj::uiRecordingNote : IUIObj::uiRecordingNoteOther;
    if (on) {
        if (ComPtr<IUIObj> ui = QueryRenderInterface<IUIObj>(note.Get())) {
            ui->SetType(type);
            note->SetDirty(true);
        } else if (!note) {
            AddUI(UIRecord{nullptr, nullptr, type, -1.0f});
        }
    } else if (note) {
        RemoveUI(note.Get());
    }
}

void CImplVCRenEngBase::StopSwitchingRenderMode()
{
    if (!m_uiLayer)
        return;
    WriteEventRecord(kRecStopSwitching, [](CRecWriteLock&) {});
    for (int type : {IUIObj::uiSwitchingToStd, IUIObj::uiSwitchingToHD, IUIObj::uiSwitchingToHQ})
        m_uiLayer->RemoveChild(GetUIObjTypeName(type).c_str());
    LayoutScene(IsPaused());
    LogUILayer();
}

void CImplVCRenEngBase::RenderModeChangeInfo(CVCUser* user, int32_t code)
{
    int type;
    switch (code) {
    case 14:
    case 19: type = IUIObj::uiSwitchingToStd; break;
    case 15: type = IUIObj::uiSwitchingToHQ; break;
    case 16: type = IUIObj::uiSwitchingToHQFail; break;
    case 17: type = IUIObj::uiSwitchingToHD; break;
    case 18: type = IUIObj::uiSwitchingToHDFail; break;
    case 21: type = IUIObj::uiJoingSharing; break;
    case 22: type = IUIObj::uiStartingSharing; break;
    case 23: type = IUIObj::uiStoppingSharing; break;
    case 24: type = IUIObj::uiEndSharing; break;
    default: return;
    }
    const UIRecord record{user, nullptr, type, 3.0f};
    std::vector<ComPtr<IUIObj>> replaced;
    if (m_uiLayer) {
        const std::u16string id = IdOfUser(user);
        for (int i = 0, n = m_uiLayer->GetChildCount(); i < n; ++i) {
            ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
            if (!ui || IdOfUser(ui->GetFirstUser()) != id)
                continue;
            const int t = ui->GetType();
            if (t == IUIObj::uiSwitchingToStd || t == IUIObj::uiSwitchingToHQ || t == IUIObj::uiSwitchingToHD)
                replaced.push_back(ui);
        }
    }
    for (const auto& ui : replaced)
        ReplaceUI(record, ui.Get());
    if (replaced.empty())
        AddUI(record);
}

void CImplVCRenEngBase::EndOfCall()
{
    if (m_uiLayer) {
        ComPtr<IRenderMgr> mgr;
        for (int i = 0, n = m_uiLayer->GetChildCount(); i < n; ++i) {
            ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
            if (!ui || (ui->GetType() != IUIObj::uiMyCall && ui->GetType() != IUIObj::uiMyCallPhone))
                continue;
            if (!mgr)
                GetRenderMgr(&mgr);
            if (mgr)
                mgr->CancelCallTo(ui->GetSecondUser());
        }
        for (int i = 0; i < m_uiLayer->GetChildCount();) {
            ComPtr<IUIObj> ui = UIObjAt(m_uiLayer.Get(), i);
            if (ui && (ui->GetType() == IUIObj::uiSomeCall || ui->GetType() == IUIObj::uiSomeCallPhone))
                RemoveUIAt(i);
            else
                ++i;
        }
        SetDirtyEx(true, false);
    }
    if (m_endPending)
        return;
    m_endPending = true;
    m_showEndMessage = true;
    CheckEndOfCall();
}

void CImplVCRenEngBase::CheckEndOfCall()
{
    if (!m_endPending)
        return;
    const bool windowed = HasWindow();
    if (!m_showEndMessage || !windowed) {
        if (windowed)
            if (const HWND parent = win::ui::GetRenderParent(GetWindow())) {
                PostMessageW(parent, WM_RENDER_CALL_ENDED, 0, 0);
                ForgetWindow();
            }
        return;
    }
    if (m_uiLayer && m_uiLayer->GetChildCount() > 0)
        return;
    m_showEndMessage = false;
    AddUI(UIRecord{nullptr, nullptr, IUIObj::uiEndOfCall, 0.5f});
}

} // namespace RenderEngine
