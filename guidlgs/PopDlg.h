// The small fading notification at the bottom-right corner of the work area: a contact signed in, a
// video message, files, a chat line, a contact list, a Parlor, a call or a video chat room request.
// Several stack upwards, 118 px apart. It fades in, holds while the pointer rests on it, fades out
// by itself and tells the main window its kind and the user's choice when it goes (module 8). GUI
// thread only.
#pragma once

#include "guiutils/AnimImage.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StaticEx.h"
#include "model/FilesMgr.h"
#include "model/VODMgr.h"
#include "platform/ui/Window.h"
#include "runtime/Observer.h"

#include <QImage>

#include <string>
#include <string_view>
#include <vector>

class CGUIUser;
class QPainter;

// One piece of a chat line as the pop-up draws it: a run of text or an emoticon picture.
struct PopupChatPiece {
    std::u16string text; // empty for an emoticon
    int emoticon = -1;   // 0-11
};

// Splits a chat line into text runs and emoticon codes: ":)" 0, ":(" 1, ":o" 2, ":@" 3, ":S" 4,
// "8:)" 5, ":*" 6, ":^)" 7, ";(" 8, ";)" 9, "|-)" 10, ":D" 11, matched case-sensitively, the longest
// code first.
std::vector<PopupChatPiece> SplitChatEmoticons(std::u16string_view line);
// The first `count` UTF-16 units of a text, one less when the cut would split a surrogate pair.
std::u16string CutText(std::u16string_view text, size_t count);
// The charge line of adding a caller with the per-minute rate, "%.2f" in the C locale.
std::u16string ChargeLine(float rate);
// A shown address: without its scheme when it starts with "http://".
std::u16string ShownAddress(std::u16string_view address);

class CPopDlg : public win::ui::Dialog,
                public hist::CHistoryMgr<hist::CVODMgr>::Events,
                public hist::CHistoryMgr<hist::CFilesMgr>::Events,
                public CGuiNotifier,
                public CObserver {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 6515;
    static constexpr int kNarrowWidth = 240, kWideWidth = 391;
    static constexpr int kHeight = 114, kTallHeight = 146, kTallParlorHeight = 125, kSlotStep = 118;
    static constexpr int kTitleBottom = 24;
    enum : UINT_PTR { kTimerAnimation = 1, kTimerFadeIn = 2, kTimerHold = 3, kTimerFadeOut = 4 };
    enum : int { kCloseButton = 6516, kFirstLabel = 6517, kSecondLabel = 6518, kLastLabel = 6519 };

    // The stack index given by the creator, the time of full visibility before the fade-out (-1
    // never) and whether some open pop-up is tall.
    CPopDlg(int stackIndex, int autoCloseMs, bool othersTall);
    ~CPopDlg() override;

    // The object the creator passes: the video-message entry (kind 1), the file-transfer entry (kind
    // 2), the chat session (kind 3: not held) or the room request (a reference is held).
    void SetVideoMessage(hist::CVODMgrEntry* entry) { m_pVod = hist::DynObjPtr<hist::CVODMgrEntry>(entry); }
    void SetFilesEntry(hist::CFilesMgrEntry* entry) { m_pFiles = hist::DynObjPtr<hist::CFilesMgrEntry>(entry); }
    void SetChatUserCount(int count) { m_nChatUsers = count; }
    void SetRightToLeft(bool on) { m_bRightToLeft = on; }
    // Starts held: another open pop-up is under the pointer, so this one waits for it to leave.
    void StartHeld() { m_bHold = true; }
    // Some open pop-up is tall (before Create).
    void SetOthersTall(bool on) { m_bOthersTall = on; }

    // Finds the contact, keeps the extra text and fills the kind's texts; false for an unknown kind
    // and for kinds 1 and 2 without their entry.
    bool InitType(int kind, const std::u16string& userId, const std::u16string& extra);
    // Made on the desktop, placed, shown without activation at opacity 0; the fade-in starts.
    BOOL Create();

    int GetKind() const { return m_nKind; }
    int GetResult() const { return m_nResult; }
    const std::u16string& GetUserId() const { return m_sUserId; }
    hist::CVODMgrEntry* GetVideoMessage() const { return m_pVod.Get(); }
    hist::CFilesMgrEntry* GetFilesEntry() const { return m_pFiles.Get(); }
    int GetStackIndex() const { return m_nIndex; }
    int GetAlpha() const { return m_nAlpha; }
    bool IsHeld() const { return m_bHold; }
    bool IsTall() const { return m_bTall; }
    bool IsOthersTall() const { return m_bOthersTall; }
    const std::u16string& GetSecondLine() const { return m_sSecond; }
    const std::u16string& GetNameLine() const { return m_sName; }
    const std::u16string& GetExtra() const { return m_sExtra; }
    const std::u16string& GetLink() const { return m_sLink; }
    const std::vector<std::u16string>& GetActions() const { return m_Actions; }
    // The result a left click at a client point gives, -1 for none.
    int ResultAt(POINT p) const;
    CBtnEx& CloseButton() { return m_Close; }
    // The three action labels of the narrow layout, first to last (6517-6519).
    CStaticEx& ActionLabel(int which) { return m_Labels[which]; }
    // The call and room kinds' animation; each paint shows its next frame.
    const CAnimImage& Animation() const { return m_Anim; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    void PostNcDestroy() override { delete this; }
    void OnHistoryChanged(int flag) override;
    void OnLangChanged() override;
    void OnNotify(CEvtBase* event) override;

    BOOL OnEraseBkgnd(HDC) { return TRUE; }
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnMouseMove(UINT flags, POINT p);
    void OnLButtonUp(UINT flags, POINT p);

private:
    LRESULT OnMouseLeave(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnUpdateKind(WPARAM, LPARAM);

    void FillTexts();
    void RefreshName();
    // Places the close button and shows or hides the action labels for the kind.
    void LayoutActions();
    // Kinds 1, 2 and 4 show their action label (control 6518) from this x when their action picture
    // loaded.
    bool HasActionLabel() const;
    // The brush behind the close button's see-through pixels, for the layout.
    HBRUSH CloseButtonBrush() const;
    int ActionLabelX() const;
    void OnCloseButton() { OnCancel(); }
    // The contact's picture scaled into `area`: its own, else the placeholder contact's or the
    // no-picture image.
    void DrawContactPicture(QPainter& p, const QRect& area);
    void Choose(int result);
    // Kinds 7-13 accepting: asks first while the video-message window is busy; false when the user
    // said no (result 0 then).
    bool ConfirmAccept();
    RECT ActionRect(int which) const;
    bool IsWide() const { return m_nKind >= 7; }
    void DrawNarrow(QPainter& p, int w, int h);
    void DrawParlor(QPainter& p, int w, int h);
    void DrawWide(HDC dc, QPainter& p, int w, int h);
    void DrawChatLine(QPainter& p, const QRect& area);

    int m_nIndex;
    int m_nAutoClose;
    bool m_bOthersTall;
    bool m_bTall = false;
    int m_nKind = -1;
    int m_nResult = -1;
    int m_nAlpha = 0;
    bool m_bHold = false;
    bool m_bRightToLeft = false;
    int m_nChatUsers = 0;
    int m_nHoverLink = -1; // kind 0: the link under the pointer
    CGUIUser* m_pUser = nullptr; // one reference held
    hist::DynObjPtr<hist::CVODMgrEntry> m_pVod;
    hist::DynObjPtr<hist::CFilesMgrEntry> m_pFiles;
    std::u16string m_sUserId, m_sExtra;
    std::u16string m_sTitle, m_sName, m_sSecond, m_sMessage, m_sLink;
    std::vector<std::u16string> m_Actions;
    QImage m_Icon;
    QImage m_ActionPicture; // kinds 1-4: its presence shows the action label
    CAnimImage m_Anim;      // kinds 9-13
    UINT m_nAnimation = 0;  // its resource
    CBtnEx m_Close;
    CStaticEx m_Labels[3];
    const void* m_pOpenBox = nullptr; // the confirmation box while it runs
    bool m_bCloseWhileAsking = false;
};
