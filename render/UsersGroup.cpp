#include "render/UsersGroup.h"

#include "render/RenderEffects.h"
#include "runtime/Log.h"
#include "vcall/VCUser.h"

#include <algorithm>

namespace RenderEngine {

namespace {

#define UG_LOG(level) LOG_SITE_NAMED("vren", u"UsersGroup", level)

// Seconds a departed participant's tile stays on screen.
constexpr float kDepartureSeconds = 2.0f;

const char16_t* IdText(CVCUser* user) { return user ? user->GetId().c_str() : u"(null)"; }
long UsersGroupRidOf(CVCUser* user) { return user ? static_cast<long>(static_cast<int32_t>(user->GetRemoteId())) : 0; }
bool UsersGroupIsTelephone(CVCUser* user) { return user->m_Status.IsTelephone() != 0; }
bool UsersGroupIsLocal(CVCUser* user) { return user->m_bSelf != 0; }

} // namespace

CImplUsersGroupBase::CImplUsersGroupBase() : CImplRenderObjBase(u"Phone") {}

CImplUsersGroupBase::~CImplUsersGroupBase()
{
    ClearTimeouts();
    for (const ComPtr<IRenderObj>& child : GetChildren())
        if (child)
            child->ClearTimeouts();
    m_upQueue.clear();
    m_downQueue.clear();
}

void* CImplUsersGroupBase::FindInterface(REFIID iid)
{
    if (iid == IVCRenEng::IUsersGroup::kIID)
        return static_cast<IVCRenEng::IUsersGroup*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

ComPtr<IVCRenEng> CImplUsersGroupBase::VCEngine() { return QueryRenderInterface<IVCRenEng>(GetEngine()); }

template <class Each>
int CImplUsersGroupBase::FindTile(Each&& each)
{
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IRenderObj> child = GetChild(i);
        ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(child.Get());
        if (!tile)
            continue;
        CObjPtr<CVCUser> user = tile->GetUser();
        if (user && each(tile.Get(), user.Get()))
            return i;
    }
    return -1;
}

int CImplUsersGroupBase::CountUsers()
{
    int n = 0;
    FindTile([&](IVCRenderObj* tile, CVCUser*) {
        n += tile->IsVisible() && tile->IsShown();
        return false;
    });
    return n;
}

int CImplUsersGroupBase::CountOtherUsers()
{
    std::u16string main;
    if (ComPtr<IVCRenEng> engine = VCEngine())
        if (CObjPtr<CVCUser> user = engine->GetMainUser())
            main = user->GetId();
    int n = 0;
    FindTile([&](IVCRenderObj* tile, CVCUser* user) {
        n += tile->IsVisible() && user->GetId() != main;
        return false;
    });
    return n;
}

int CImplUsersGroupBase::CountUpUsers()
{
    int n = 0;
    FindTile([&](IVCRenderObj* tile, CVCUser* user) {
        n += tile->IsVisible() && UsersGroupIsTelephone(user);
        return false;
    });
    return n;
}

int CImplUsersGroupBase::CountPhoneUsers()
{
    int n = 0;
    FindTile([&](IVCRenderObj*, CVCUser* user) {
        n += user->m_nHasNumberType.load() != 0 && !user->m_Status.LeftCall();
        return false;
    });
    return n;
}

int CImplUsersGroupBase::FindUserById(const std::u16string& id)
{
    return FindTile([&](IVCRenderObj*, CVCUser* user) { return user->GetId() == id; });
}

int CImplUsersGroupBase::FindUserByRid(int rid)
{
    return FindTile([&](IVCRenderObj*, CVCUser* user) { return static_cast<int>(user->GetRemoteId()) == rid; });
}

void CImplUsersGroupBase::ClientUp(CVCUser* user)
{
    if (!user)
        return;
    LogWrite(UG_LOG(LOG_INFO), u"ClientUp: user %s (rid %ld)", IdText(user), UsersGroupRidOf(user));
    if (!m_downQueue.empty()) {
        m_upQueue.emplace_back(user);
        LogWrite(UG_LOG(LOG_INFO), u"*** Added user %s (rid: %ld) to UP queue", IdText(user), UsersGroupRidOf(user));
        return;
    }
    if (user->m_Status.LeftCall()) {
        LogWrite(UG_LOG(LOG_ERROR), u"ClientUp: user %s allready disconnected", IdText(user));
        return;
    }
    if (FindUserByRid(static_cast<int>(user->GetRemoteId())) >= 0)
        return;
    const int count = GetChildCount();
    int position = count;
    if (!UsersGroupIsTelephone(user) && UsersGroupIsLocal(user))
        position = 0;
    else if (user->IsWatchTogetherUser())
        position = count > 1 ? count - 2 : 0;
    ComPtr<IVCRenderObj> tile = CreateUserObject(user);
    if (!tile)
        return;
    if (user->IsWatchTogetherUser())
        tile->SetName(u"watchtogether");
    AddUserObject(position, tile.Get());
    LogWrite(UG_LOG(LOG_INFO), u"User %s (rid: %ld) inserted.", IdText(user), UsersGroupRidOf(user));
}

void CImplUsersGroupBase::AddUserObject(int index, IVCRenderObj* tile)
{
    if (!tile)
        return;
    InsertChild(tile, std::clamp(index, 0, GetChildCount()));
    CObjPtr<CVCUser> user = tile->GetUser();
    LogWrite(UG_LOG(LOG_INFO), u"Added user %s (rid: %ld), users: %d", IdText(user.Get()), UsersGroupRidOf(user.Get()),
             GetChildCount());
    ComPtr<IVCRenEng> engine = VCEngine();
    if (engine && engine->IsZoomed() && engine->GetVideoGroup() == static_cast<IVCRenEng::IUsersGroup*>(this)) {
        tile->SetVisible(false);
        return;
    }
    FindTile([](IVCRenderObj* each, CVCUser*) {
        each->SetVisible(true);
        return false;
    });
}

void CImplUsersGroupBase::ClientDown(int rid)
{
    if (rid == 0) {
        LogWrite(UG_LOG(LOG_INFO), u"*** Remove all queues");
        ClearTimeouts();
        RemoveAllChildren();
        m_downQueue.clear();
        m_upQueue.clear();
        return;
    }
    const int index = FindUserByRid(rid);
    if (index < 0)
        return;
    m_downQueue.push_back(rid);
    LogWrite(UG_LOG(LOG_INFO), u"*** Added user %ld to down queue", static_cast<long>(rid));
    if (ComPtr<IRenderObj> tile = GetChild(index))
        tile->SetDirty(true);
    for (size_t i = m_upQueue.size(); i-- > 0;)
        if (static_cast<int>(m_upQueue[i]->GetRemoteId()) == rid)
            m_upQueue.erase(m_upQueue.begin() + static_cast<std::ptrdiff_t>(i));
    ComPtr<IRenderObj::IUIAction> finalize(new CImplClientDownFinalize(rid));
    ComPtr<IRenderObj::ITimeout> delay(new CImplDelayAction(rid == -1 ? 0.0f : kDepartureSeconds, finalize.Get()));
    AddTimeout(delay.Get());
}

void CImplUsersGroupBase::ClientDownFinished(int rid)
{
    LogWrite(UG_LOG(LOG_INFO), u"ClientDownFinished (%u)", static_cast<unsigned>(rid));
    ComPtr<IVCRenEng> engine = VCEngine();
    if (engine) {
        if (IVCRenEng::IUsersGroup* video = engine->GetVideoGroup()) {
            const int index = video->FindUserByRid(rid);
            if (index >= 0 && engine->IsZoomed()) {
                ComPtr<IRenderObj> tile = video->GetChild(index);
                if (tile && tile->IsVisible())
                    engine->Zoom(nullptr);
            }
        }
    }
    if (auto it = std::find(m_downQueue.begin(), m_downQueue.end(), rid); it != m_downQueue.end())
        m_downQueue.erase(it);
    RemoveUserObject(rid);
    if (m_downQueue.empty() && !m_upQueue.empty()) {
        std::vector<CObjPtr<CVCUser>> arrivals;
        arrivals.swap(m_upQueue);
        if (engine)
            for (const CObjPtr<CVCUser>& user : arrivals)
                engine->ClientUp(user.Get());
    }
    if (IRenderEngine* base = GetEngine())
        base->LayoutScene(base->IsPaused());
}

void CImplUsersGroupBase::RemoveUserObject(int rid)
{
    const int index = FindUserByRid(rid);
    if (index < 0)
        return;
    CObjPtr<CVCUser> user;
    if (ComPtr<IVCRenderObj> tile = QueryRenderInterface<IVCRenderObj>(GetChild(index).Get()))
        user = tile->GetUser();
    RemoveChildAt(index);
    LogWrite(UG_LOG(LOG_INFO), u"Removed user %s (rid: %ld), users: %d", IdText(user.Get()), UsersGroupRidOf(user.Get()),
             GetChildCount());
}

ComPtr<IVCRenderObj> CImplVideoGroupBase::CreateUserObject(CVCUser* user)
{
    ComPtr<IVCRenEng> engine = VCEngine();
    return engine ? engine->CreateVideoObject(user) : ComPtr<IVCRenderObj>();
}

ComPtr<IVCRenderObj> CImplPhoneGroupBase::CreateUserObject(CVCUser* user)
{
    ComPtr<IVCRenEng> engine = VCEngine();
    return engine ? engine->CreatePhoneObject(user) : ComPtr<IVCRenderObj>();
}

void CImplClientDownFinalize::Execute()
{
    if (!m_owner)
        return;
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(m_owner->GetEngine());
    if (!engine)
        return;
    if (IVCRenEng::IUsersGroup* video = engine->GetVideoGroup())
        video->ClientDownFinished(m_rid);
    if (IVCRenEng::IUsersGroup* phone = engine->GetPhoneGroup())
        phone->ClientDownFinished(m_rid);
}

} // namespace RenderEngine
