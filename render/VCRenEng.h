// The video-call engine base: the engine of every call view (3D room, 2D grid, side bars, desktop
// view, full screen). It owns three layers of the scene (the video users group, the phone users group
// and the UI layer of call-state messages), answers the call events the render manager fans out, hands
// its view to the next engine as a call state, and writes its state into the live recording.
#pragma once

#include "render/RenderEngine.h"
#include "render/VCRenderIfaces.h"

namespace RenderEngine {

// Posted to the engine's window: the menu of a participant (wParam the code: 0 video tile, 1 phone
// tile, 2 bar tile; the payload a CObjPtr<CVCUser>, empty for the general menu).
inline constexpr UINT WM_RENDER_USER_MENU = 4208;
// Posted to the render window's parent: the background's link was clicked (the payload a
// std::u16string with the link).
inline constexpr UINT WM_RENDER_LINK_CLICKED = 4288;
// Posted to the render window's parent: the watch-together participant went to the phones strip
// (1091) or came back (1092).
inline constexpr UINT WM_RENDER_WATCH_MINIMIZED = 1091;
inline constexpr UINT WM_RENDER_WATCH_RESTORED = 1092;
// Posted to the render window's parent once the call is over and the engine showed its last message.
inline constexpr UINT WM_RENDER_CALL_ENDED = 4206;

struct IVCRenEng : virtual IRenderEngine {
    static constexpr IID kIID = MakeGuid("2117E45D-E1E1-47F7-AB91-2410FC570CD9");

    // A group of participant tiles: the video group or the phone group of an engine.
    struct IUsersGroup : virtual IRenderObj {
        static constexpr IID kIID = MakeGuid("983820E4-30CC-49C3-AF85-6205B7DDCD34");
        virtual void SetFirstFlag(bool flag) = 0;
        virtual bool GetFirstFlag() = 0;
        virtual void SetSecondFlag(bool flag) = 0;
        virtual bool GetSecondFlag() = 0;
        virtual int CountUsers() = 0;
        virtual int CountOtherUsers() = 0;
        virtual int CountUpUsers() = 0;
        virtual int CountPhoneUsers() = 0;
        virtual int FindUserById(const std::u16string& id) = 0;
        virtual int FindUserByRid(int rid) = 0;
        virtual void ClientUp(CVCUser* user) = 0;
        virtual void ClientDown(int rid) = 0;
        virtual void ClientDownFinished(int rid) = 0;
        virtual ComPtr<IVCRenderObj> CreateUserObject(CVCUser* user) = 0;

    protected:
        ~IUsersGroup() = default;
    };

    virtual void SetPhonesBarEnabled(bool enabled) = 0;
    virtual bool IsPhonesBarEnabled() = 0;
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() = 0;
    virtual int32_t GetLayoutMode() = 0;
    virtual void SetMainUser(CVCUser* user) = 0;
    virtual CObjPtr<CVCUser> GetMainUser() = 0;
    virtual int32_t GetRenderMode() = 0;
    virtual CObjPtr<CVideoCallState> GetCallState() = 0;
    virtual void SetLayoutParameter(int32_t value) = 0;
    virtual int32_t GetLayoutParameter() = 0;
    virtual bool IsFlatLayout() = 0;
    virtual IUsersGroup* GetVideoGroup() = 0;
    virtual IUsersGroup* GetPhoneGroup() = 0;
    virtual IRenderObj* GetUILayer() = 0;
    virtual bool CreateLayers() = 0;
    virtual bool IsZoomed() = 0;
    virtual bool IsMainUser(CVCUser* user) = 0;
    virtual int32_t CountCallMessages() = 0;
    virtual bool HasPhoneCallMessage() = 0;
    virtual ComPtr<IUIObj> CreateUIObj(const UIRecord& record) = 0;
    virtual ComPtr<IVCRenderObj> CreateVideoObject(CVCUser* user) = 0;
    virtual ComPtr<IVCRenderObj> CreatePhoneObject(CVCUser* user) = 0;
    virtual void ArrangeUIObjects(bool instant) = 0;
    virtual void ArrangeVideos(bool instant) = 0;
    virtual void ArrangePhones(bool instant) = 0;
    virtual void ArrangeLogo(bool instant) = 0;
    virtual void SetFlatLayout(bool flat) = 0;
    virtual void ShowUserMenu(CVCUser* user, int16_t code) = 0;
    // The call events, in the render manager's order.
    virtual void ClientUp(CVCUser* user) = 0;
    virtual void ClientDown(int32_t rid) = 0;
    virtual void Minimize(CVCUser* user) = 0;
    virtual void Restore(CVCUser* user) = 0;
    virtual void Zoom(CVCUser* user) = 0;
    virtual void ClientStatus(CVCUser* user) = 0;
    virtual void ClientFrame(CVCUser* user) = 0;
    virtual void DskViewFrame(CAObject* frame) = 0;
    virtual void DskViewModeChange(bool on, int32_t a, int32_t b) = 0;
    virtual void LeaveSession() = 0;
    virtual void StartConnect() = 0;
    virtual void StopConnect() = 0;
    virtual void StartSkypeCall() = 0;
    virtual void StopSwitchingRenderMode() = 0;
    virtual void AddPhoneUser(CVCUser* user) = 0;
    virtual void RemovePhoneUser(bool value) = 0;
    virtual void StartRecording(bool on, bool own) = 0;
    virtual void CallAccepted(const std::u16string& first, const std::u16string& second, bool accepted) = 0;
    virtual void CallFailed() = 0;
    virtual void CallBusy(const std::u16string& first, const std::u16string& second) = 0;
    virtual void SwitchUser(const std::u16string& first, const std::u16string& second, CAObject* user) = 0;
    virtual ComPtr<IRenderObj> AddUI(const UIRecord& record) = 0;
    virtual void RemoveUI(IRenderObj* object) = 0;
    virtual ComPtr<IRenderObj> ReplaceUI(const UIRecord& record, IRenderObj* old) = 0;
    virtual void CancelCall(const std::u16string& first, const std::u16string& second) = 0;
    virtual void EndOfCall() = 0;
    virtual void SwitchingToConf() = 0;
    virtual void WaitForConnection() = 0;
    virtual void StopWaiting() = 0;
    virtual void RenderModeChangeInfo(CVCUser* user, int32_t code) = 0;
    virtual void RemoveUIAt(int32_t index) = 0;
    virtual ComPtr<IRenderObj> ReplaceUIAt(const UIRecord& record, int32_t index) = 0;
    virtual void WriteState(bool write) = 0;

protected:
    ~IVCRenEng() = default;
};

// A plain container: the UI layer of every video-call engine.
class CImplRenderObj final : public CImplRenderObjBase {
public:
    explicit CImplRenderObj(const std::u16string& name = u"UI") : CImplRenderObjBase(name) {}

private:
    ~CImplRenderObj() override = default;
};

class CImplVCRenEngBase : public virtual IVCRenEng, public CImplRenderEngineBase {
public:
    CImplVCRenEngBase() = default;

    void* FindInterface(REFIID iid) override;
    // Writes the full state once per record stream, before this engine's first record in it.
    void WriteRecordingHeader(CRecWriteLock& lock) override;

    // IRenderEngine
    bool Init(HWND window, CObjPtr<CVideoCallState> state, bool windowFlag) override;
    void LayoutScene(bool instant) override;
    // IRenderObj: when no child handles the click, a left click on a link background posts its link to
    // the window's parent and a right click asks for the general menu.
    bool OnLButtonUp(UINT flags, int x, int y) override;
    bool OnRButtonUp(UINT flags, int x, int y) override;

    // IVCRenEng
    void SetPhonesBarEnabled(bool enabled) override { m_phonesBarEnabled = enabled; }
    bool IsPhonesBarEnabled() override { return m_phonesBarEnabled; }
    void SetActive(bool active) override { m_active = active; }
    bool IsActive() override { return m_active; }
    int32_t GetLayoutMode() override { return m_layoutMode; }
    void SetMainUser(CVCUser* user) override { m_mainUser = user; }
    CObjPtr<CVCUser> GetMainUser() override { return m_mainUser; }
    int32_t GetRenderMode() override { return m_renderMode; }
    CObjPtr<CVideoCallState> GetCallState() override;
    void SetLayoutParameter(int32_t value) override { m_layoutParameter = value; }
    int32_t GetLayoutParameter() override { return m_layoutParameter; }
    bool IsFlatLayout() override { return m_flatLayout; }
    IUsersGroup* GetVideoGroup() override { return m_videoGroup.Get(); }
    IUsersGroup* GetPhoneGroup() override { return m_phoneGroup.Get(); }
    IRenderObj* GetUILayer() override { return m_uiLayer.Get(); }
    bool CreateLayers() override;
    bool IsZoomed() override { return m_zoomed; }
    bool IsMainUser(CVCUser* user) override;
    int32_t CountCallMessages() override;
    bool HasPhoneCallMessage() override;
    ComPtr<IUIObj> CreateUIObj(const UIRecord&) override { return {}; }
    ComPtr<IVCRenderObj> CreateVideoObject(CVCUser*) override { return {}; }
    ComPtr<IVCRenderObj> CreatePhoneObject(CVCUser*) override { return {}; }
    void ArrangeUIObjects(bool instant) override;
    void ArrangeVideos(bool) override {}
    void ArrangePhones(bool instant) override;
    void ArrangeLogo(bool) override {}
    void SetFlatLayout(bool flat) override { m_flatLayout = flat; }
    void ShowUserMenu(CVCUser* user, int16_t code) override;
    // The participants' events: each finds its participant's tile in the video or the phone group.
    void ClientUp(CVCUser* user) override;
    void ClientDown(int32_t rid) override;
    void Minimize(CVCUser* user) override;
    void Restore(CVCUser* user) override;
    void Zoom(CVCUser* user) override;
    void ClientStatus(CVCUser* user) override;
    // The hot path: flags the new frame and marks the engine dirty when the tile shows.
    void ClientFrame(CVCUser* user) override;
    void DskViewFrame(CAObject*) override {}
    void DskViewModeChange(bool, int32_t, int32_t) override {}
    void LeaveSession() override;
    // The call-state messages: each event shows, replaces or removes a message of the UI layer.
    void StartConnect() override;
    void StopConnect() override;
    void StartSkypeCall() override;
    void StopSwitchingRenderMode() override;
    void AddPhoneUser(CVCUser*) override {}
    void RemovePhoneUser(bool) override {}
    void StartRecording(bool on, bool own) override;
    void CallAccepted(const std::u16string& first, const std::u16string& second, bool accepted) override;
    void CallFailed() override;
    void CallBusy(const std::u16string& first, const std::u16string& second) override;
    void SwitchUser(const std::u16string& first, const std::u16string& second, CAObject* user) override;
    ComPtr<IRenderObj> AddUI(const UIRecord& record) override;
    void RemoveUI(IRenderObj* object) override;
    ComPtr<IRenderObj> ReplaceUI(const UIRecord& record, IRenderObj* old) override;
    void CancelCall(const std::u16string& first, const std::u16string& second) override;
    // Cancels the own outgoing calls, drops the others' calling messages, and once the layer is empty
    // shows the end message; when that is gone the window's parent gets 4206 once.
    void EndOfCall() override;
    void SwitchingToConf() override;
    void WaitForConnection() override;
    void StopWaiting() override;
    void RenderModeChangeInfo(CVCUser* user, int32_t code) override;
    void RemoveUIAt(int32_t index) override;
    ComPtr<IRenderObj> ReplaceUIAt(const UIRecord& record, int32_t index) override;
    void WriteState(bool write) override;

    // The UI layer's child whose interface is IUIObj at `index`, or null.
    static ComPtr<IUIObj> UIObjAt(IRenderObj* layer, int index);
    // The messages that stack in the engine's message area (the calls and their outcomes, the waiting
    // and resolution notes and the Skype call).
    static bool IsStackedMessage(int type);

protected:
    ~CImplVCRenEngBase() override;

    // Writes one event record of this engine: the state first when the stream has not got it, then
    // the record type and the engine id, then what `body` adds.
    template <class Body>
    void WriteEventRecord(BYTE type, Body&& body);
    // Moves the participant's tile from one group to the other (Minimize and Restore).
    bool MoveTile(CVCUser* user, IUsersGroup* from, IUsersGroup* to, bool toPhones);

    // The calling message (types 2, 3, 10, 11) of the call from `first` to `second`, or null.
    ComPtr<IUIObj> FindCallMessage(const std::u16string& first, const std::u16string& second);
    // ReplaceUI and ReplaceUIAt: `index` -1 removes `old` by object when it must go.
    ComPtr<IRenderObj> ReplaceMessage(const UIRecord& record, IRenderObj* old, int32_t index);
    // After EndOfCall and every removal: the end message, or the window's parent told the engine is done.
    void CheckEndOfCall();
    // The UI layer's messages in the log.
    void LogUILayer();
    bool HasWindow();

    // The state the engine writes: 0x85, 0x88 with the call state, 0x4A per overlay, 0x86.
    void WriteStateRecords(CRecWriteLock& lock);

    ComPtr<IUsersGroup> m_videoGroup;
    ComPtr<IUsersGroup> m_phoneGroup;
    ComPtr<IRenderObj> m_uiLayer;
    bool m_zoomed = false;
    CObjPtr<CVCUser> m_mainUser;
    int32_t m_renderMode = 0;
    bool m_endPending = false;
    bool m_showEndMessage = false;
    bool m_phonesBarEnabled = true;
    bool m_active = true;
    int32_t m_layoutMode = 2;
    int32_t m_layoutParameter = 5;
    bool m_flatLayout = false;
};

} // namespace RenderEngine
