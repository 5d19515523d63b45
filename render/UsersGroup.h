// Users groups: the render objects that hold an engine's participant tiles, the video group and the
// phone group. A group adds a tile when its participant comes up, keeps a departed participant's tile
// on screen for two seconds, holds back arrivals while a departure is still showing, and answers the
// counts and lookups the engine lays its scene out by.
#pragma once

#include "render/RenderButtons.h"
#include "render/VCRenEng.h"

#include <vector>

namespace RenderEngine {

class CImplUsersGroupBase : public CImplRenderObjBase, public virtual IVCRenEng::IUsersGroup {
public:
    CImplUsersGroupBase();

    void* FindInterface(REFIID iid) override;

    void SetFirstFlag(bool flag) override { m_firstFlag = flag; }
    bool GetFirstFlag() override { return m_firstFlag; }
    void SetSecondFlag(bool flag) override { m_secondFlag = flag; }
    bool GetSecondFlag() override { return m_secondFlag; }
    int CountUsers() override;
    int CountOtherUsers() override;
    int CountUpUsers() override;
    int CountPhoneUsers() override;
    int FindUserById(const std::u16string& id) override;
    int FindUserByRid(int rid) override;
    void ClientUp(CVCUser* user) override;
    void ClientDown(int rid) override;
    void ClientDownFinished(int rid) override;

    // Inserts a tile at `index` (clamped); a null tile is ignored.
    void AddUserObject(int index, IVCRenderObj* tile);
    // Removes the tile of the participant `rid`, when there is one.
    void RemoveUserObject(int rid);

    // The remote ids whose departure is showing, and the arrivals held back meanwhile.
    const std::vector<int32_t>& GetDownQueue() const { return m_downQueue; }
    size_t GetUpQueueSize() const { return m_upQueue.size(); }

protected:
    ~CImplUsersGroupBase() override;

    // The engine of the group as a video-call engine, or null.
    ComPtr<IVCRenEng> VCEngine();

private:
    // The participant of every tile in index order, with its index; stops when `each` answers true.
    // Children that are not tiles and tiles without a participant are skipped.
    template <class Each>
    int FindTile(Each&& each);

    std::vector<int32_t> m_downQueue;
    std::vector<CObjPtr<CVCUser>> m_upQueue;
    bool m_firstFlag = true;
    bool m_secondFlag = true;
};

class CImplVideoGroupBase : public CImplUsersGroupBase {
public:
    CImplVideoGroupBase() { SetName(u"Video"); }
    ComPtr<IVCRenderObj> CreateUserObject(CVCUser* user) override;

protected:
    ~CImplVideoGroupBase() override = default;
};

class CImplPhoneGroupBase : public CImplUsersGroupBase {
public:
    ComPtr<IVCRenderObj> CreateUserObject(CVCUser* user) override;

protected:
    ~CImplPhoneGroupBase() override = default;
};

// The groups the engines create.
class CImplGeneralVideoGroup final : public CImplVideoGroupBase {
private:
    ~CImplGeneralVideoGroup() override = default;
};

class CImplGeneralPhoneGroup final : public CImplPhoneGroupBase {
private:
    ~CImplGeneralPhoneGroup() override = default;
};

// Ends a departure: tells the video group and then the phone group of the owner's engine that the
// participant's tile has been shown long enough.
class CImplClientDownFinalize final : public CImplUIActionBase {
public:
    explicit CImplClientDownFinalize(int32_t rid) : m_rid(rid) {}
    void Execute() override;

private:
    ~CImplClientDownFinalize() override = default;
    int32_t m_rid;
};

} // namespace RenderEngine
