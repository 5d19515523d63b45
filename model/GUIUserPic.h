// The picture control of a contact: the contact's picture (or the main window's default picture) with
// a frame, the dim and pending overlays and the presence icon, redrawn when the contact's picture or
// presence changes.
#pragma once

#include "model/GUIUser.h"
#include "runtime/Observer.h"
#include "services/TimerNode.h"

#include <QRect>

#include <functional>

class QPainter;
struct MainDlgImages;

// Style bits of the control.
enum UserPicStyle : DWORD {
    PIC_STYLE_FRAME = 0x1,        // one-pixel frame around the picture
    PIC_STYLE_PRESENCE = 0x2,     // dim and pending overlays and the status icon
    PIC_STYLE_88X72 = 0x4,        // first overlay images and first status strip
    PIC_STYLE_LARGE_DEFAULT = 0x8,
    PIC_STYLE_FRAME_DARK = 0x10,  // frame colour 0x234551
    PIC_STYLE_FRAME_LIGHT = 0x40, // frame colour 0x3ABDEA
    PIC_STYLE_73X59 = 0x80,       // second status strip
    PIC_STYLE_60X50 = 0x100,
    PIC_STYLE_RINGS = 0x200,      // four rings 1 to 4 pixels outside the picture
    PIC_STYLE_72X72 = 0x400,
};

class CGUIUserPicBase : public CObserver, public CTimerNode {
public:
    CGUIUserPicBase() = default;
    ~CGUIUserPicBase() override;

    // Attaches the user (detaching from the previous one); null detaches.
    void SetUser(CGUIUser* user);
    // Attaches the user and places the picture's top-left corner; the size follows the style.
    void Place(CGUIUser* user, int left, int top);
    void Draw(QPainter& painter);

    void OnNotify(CEvtBase* event) override;
    void OnTimer() override;

    // The picture's size for a style.
    static QSize PictureSize(DWORD style);
    // The strip of status icons for the style (null without one).
    const BitmapCore* GetStatusStrip(const MainDlgImages& images) const;
    // The picture: the user's own when it may be shown, else the main window's default picture.
    const BitmapCore* GetPicture(const MainDlgImages& images) const;
    // The icon of the status strip for a presence value.
    static int StatusIconIndex(int presence, bool showExactState);
    QRect GetStatusIconRect(const BitmapCore& strip) const;
    QRect GetPictureRect() const { return m_rcPicture; }

    CObjPtr<CGUIUser> m_pUser;
    DWORD m_dwShowExactState = 0;
    DWORD m_dwStyle = PIC_STYLE_FRAME | PIC_STYLE_PRESENCE | PIC_STYLE_88X72;

protected:
    // Marks the area for redrawing; the base has no window.
    virtual void Invalidate(const QRect& /*area*/) {}
    void InvalidateAll();

    QRect m_rcPicture;
};

// The control inside an owner window, which it asks to redraw its areas.
class CGUIUserPic : public CGUIUserPicBase {
public:
    // Leaves the contact before the owner's redraw call goes: the contact may report from another
    // thread meanwhile.
    ~CGUIUserPic() override { DetachAll(); }
    // `invalidate` marks an area of the owner window for redrawing (empty: no owner window yet).
    void SetOwner(std::function<void(const QRect&)> invalidate) { m_fnInvalidate = std::move(invalidate); }

protected:
    void Invalidate(const QRect& area) override
    {
        if (m_fnInvalidate)
            m_fnInvalidate(area);
    }

private:
    std::function<void(const QRect&)> m_fnInvalidate;
};
