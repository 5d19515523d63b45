// The offline-chat balloon: a speech bubble the chat window shows over itself after greeting a Facebook
// chat contact, inviting the user to leave the contact a message. A frameless tool window owned by the
// chat window, shaped as a rounded body with a tail pointing down, with a close button and a "Don't
// show again" box that turns such balloons off. The object deletes itself once its window is
// destroyed; whoever keeps a pointer to it only closes it. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxMulti.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"

#include <string>

inline constexpr UINT IDD_FB_CHAT_BALLOON = 4053;
inline constexpr UINT IDC_FB_BALLOON_DONT_SHOW = 4053;
inline constexpr UINT IDC_FB_BALLOON_CLOSE = 4054;

class CFBChatBalloon : public win::ui::Dialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kWidth = 535, kHeight = 320;
    // Where the balloon sits over the parent's client area.
    static constexpr POINT kOffset{32, 105};
    static constexpr COLORREF kBody = 0xFCFCFC, kOutline = 0xDADADA, kHeader = 0xC7DFEF;
    static constexpr COLORREF kTitle = 0x2B2B2B, kSentence = 0x855744, kBoxText = 0x4E4E4E;
    // The title's box: a longer title ends in an ellipsis inside it.
    static constexpr RECT kTitleRect{23, 17, 498, 41};
    static constexpr POINT kSendPicture{57, 75};
    static constexpr POINT kIllustration{260, 65};

    // `name` is the contact's name as the chat shows it; `parent` the chat window.
    CFBChatBalloon(const std::u16string& name, win::ui::Window* parent);

    // Makes the window, places it over the parent and shows it; false when it could not be made.
    BOOL Create();

    const std::u16string& GetContactName() const { return m_strName; }
    CBtnEx& CloseButton() { return m_Close; }
    CCheckBoxMulti& DontShowBox() { return m_DontShow; }
    // The window's shape for a client area of `width` x `height`: the rounded body above the bottom
    // 10 pixels and the tail below its middle. The caller owns the region.
    static HRGN MakeRegion(int width, int height);

    // The close button at the top right, the box at the bottom left.
    virtual void OnSizeMessage(UINT type, int cx, int cy);
    virtual void Relayout();

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    // The close button, Escape and WM_CLOSE: a checked box turns the balloons off; the window goes.
    void OnCancel() override;
    void OnOK() override {}
    void PostNcDestroy() override { deleteLater(); }

private:
    LRESULT OnEraseBkgnd(WPARAM dc, LPARAM);
    LRESULT OnSizeMsg(WPARAM type, LPARAM size);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    void OnCloseButton() { OnCancel(); }
    void DrawBalloon(HDC dc);

    win::ui::Window* m_pParent;
    std::u16string m_strName;
    CBtnEx m_Close;
    CCheckBoxMulti m_DontShow;
    BitmapCore m_SendPicture;
    BitmapCore m_Illustration;
};
