// Call-state overlays: the messages the video-call engine shows over the scene while a call is set
// up, changes or ends ("%s is calling", "Connecting...", "Busy", the recording note ...). Each draws
// itself into a 32-bit canvas (background, animated icon, up to three text lines, buttons) and puts
// the canvas on the screen through the engine's device. Also the UI actions the overlays run: remove
// an overlay, cancel an outgoing call.
#pragma once

#include "render/C3DObjs.h"
#include "render/RenderButtons.h"
#include "render/VCRenderIfaces.h"
#include "recording/stream/ShRsrcImage.h"

#include <memory>
#include <string>

class CSystemButton;
class ShRsrc;
namespace Gdiplus {
class Bitmap;
class Font;
class Graphics;
} // namespace Gdiplus

namespace RenderEngine {

// "IUIObj::uiCallCanceled" ... for the type codes 0-26, the number itself otherwise.
std::u16string GetUIObjTypeName(int type);

// The shared button strips of the overlays: "close" (10020), "cancel" (10107) and the side-bar ones
// (10111, 10110, 10109). Loaded once per process, under a global lock, by the first overlay.
enum class UIStrip { kClose = 0, kCancel = 1, kBar1 = 2, kBar2 = 3, kBar3 = 4 };
CSystemButton* GetUIButtonStrip(UIStrip strip);

// Puts `name` in place of the first "%s" of `text`. Plain substitution: the text is never used as a
// printf format, so a translation with other conversions cannot read anything it was not given.
std::u16string SubstituteName(const std::u16string& text, const std::u16string& name);

// Removes an overlay through the render manager (on its thread), while the overlay has an engine.
class CImplUIRemoveAction final : public CImplUIActionBase {
public:
    explicit CImplUIRemoveAction(IRenderObj* object) : m_object(object) {}
    void Execute() override;

private:
    ~CImplUIRemoveAction() override = default;
    IRenderObj* m_object; // not counted: the overlay owns the action
};

// Cancels the outgoing call to a participant through the render manager.
class CImplUICancelAction final : public CImplUIActionBase {
public:
    explicit CImplUICancelAction(CVCUser* user) : m_user(user) {}
    void Execute() override;

private:
    ~CImplUICancelAction() override = default;
    CObjPtr<CVCUser> m_user;
};

// One text line of an overlay: its text, font (none: the line is not drawn), colour and layout box.
struct UIText {
    std::u16string text;
    std::unique_ptr<Gdiplus::Font> font;
    uint32_t color = 0xFF000000;
    float rect[4] = {};
};

class CImplUIObjBase : public CImplRenderObjBase, public virtual IUIObj {
public:
    explicit CImplUIObjBase(const UIRecord& record);

    void* FindInterface(REFIID iid) override;

    // IUIObj
    void Init(const UIRecord& record) override;
    void Arrange(int areaWidth, int areaHeight, int index) override;
    void SetType(int type) override { m_type = type; }
    int GetType() override { return m_type; }
    CVCUser* GetFirstUser() override { return m_first.Get(); }
    CVCUser* GetSecondUser() override { return m_second.Get(); }
    UIRecord GetRecord() override { return UIRecord{m_first, m_second, m_type, m_time}; }
    SIZE GetObjectSize() override;

    // IRenderObj
    bool Animate(IDevice* device, float elapsed) override;
    bool OnMouseMove(UINT flags, int x, int y) override;
    bool OnLButtonUp(UINT flags, int x, int y) override;

    // Redraws the canvas when the overlay is dirty (or has none yet).
    virtual void PaintContent();
    virtual void SetTexts();
    virtual void LayoutContent();
    virtual void CreateButtons();

    // The first text line as shown: the caller's name put in, cut with "..." when it does not fit.
    std::u16string FormatMainText();
    // How many characters of the caller's name fit the first line with "..." (the whole name when the
    // name is empty, nothing measures, or no room is left).
    int FitName(Gdiplus::Graphics& graphics);

    // For tests and the engines.
    Gdiplus::Bitmap* GetCanvas() { return m_canvas.get(); }
    const RECT& GetLinkRect() const { return m_link; }
    const RECT& GetHitRect() const { return m_hit; }
    int GetIconFrame() const { return m_iconFrame; }
    int GetIconFrames() const { return m_iconFrames; }
    const float* GetIconRect() const { return m_iconRect; }
    const UIText& GetText(int line) const { return line == 1 ? m_text1 : line == 2 ? m_text2 : m_text3; }
    const std::u16string& GetCallerName() const { return m_callerName; }

protected:
    ~CImplUIObjBase() override;

    void SetIconByType();
    void SetIcon(UINT png, int frames, bool loops);
    void SetTextStyles();
    bool IsRecordingNote() const { return m_type == uiRecordingNote || m_type == uiRecordingNoteOther; }

    CObjPtr<CVCUser> m_first;
    CObjPtr<CVCUser> m_second;
    int32_t m_type;
    float m_time;
    float m_clock = 0.0f;
    float m_lastRefresh = 0.0f;
    std::unique_ptr<Gdiplus::Bitmap> m_canvas;
    RECT m_link{-1, -1, -1, -1};
    RECT m_hit{-1, -1, -1, -1};
    bool m_hover = false;
    ShRsrcImage m_icon;
    float m_iconRect[4] = {};
    int m_iconFrames = 0;
    int m_iconFrame = 0;
    bool m_iconLoops = false;
    std::u16string m_callerName;
    int16_t m_fitted = -1; // -1: not measured yet
    UIText m_text1;
    UIText m_text2;
    UIText m_text3;
    CObjPtr<ShRsrc> m_skin;
};

// The overlay of the 2D engines: the canvas is drawn on the 2D device at the placement.
class CImplFlatUIObj final : public CImplUIObjBase {
public:
    explicit CImplFlatUIObj(const UIRecord& record) : CImplUIObjBase(record) {}
    bool Render(IDevice* device) override;

private:
    ~CImplFlatUIObj() override = default;
};

// The overlay of the Direct3D engines: the canvas goes into a texture drawn as a pre-transformed quad
// at the placement.
class CImpl3DUIObj final : public CImplUIObjBase {
public:
    explicit CImpl3DUIObj(const UIRecord& record) : CImplUIObjBase(record) {}
    bool Render(IDevice* device) override;
    bool DeleteDeviceObjects(IDevice* device) override;
    // Also rewrites the quad's four positions in the vertex buffer when there is one.
    void Arrange(int areaWidth, int areaHeight, int index) override;

    const Texture& GetTexture() const { return m_texture; }

private:
    ~CImpl3DUIObj() override = default;
    // The four corners of the quad at the placement, half a pixel up and left.
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
        float u, v;
    };
    void MakeQuad(Vertex (&quad)[4], float u, float v);

    Texture m_texture;
    VB m_vb;
};

} // namespace RenderEngine
