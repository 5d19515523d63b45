// The in-call dial pad: a small dark child of the call window that sends DTMF tones to one telephone
// participant of the call, for example to answer a voice menu. It shows a caption strip "Dial Pad"
// with collapse, expand and close buttons, the digits sent so far, the participant addressed (a
// combo box when there are several), and twelve keys. The keyboard works too: the digit keys are
// told by their key position, so Shift+3 gives "#" and Shift+8 gives "*" on every layout. The call
// window owns it, places it and hears WM_VC_SUPPRESS_DIALER after the close button and
// WM_VC_LAYOUT_DIALER after a collapse or expand. GUI thread only.
#pragma once

#include "guidlgs/InCallWindows.h"
#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxPhoneNumbers.h"
#include "guiutils/GuiNotifier.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"
#include "runtime/ObjPtr.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CGUIUser;
class CVCUser;

class CDialerExtDlg : public win::ui::Dialog, public CGuiNotifier, public incall::IDialerPanel {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 16079;
    static constexpr UINT kComboId = 16081;
    static constexpr UINT kExpandId = 1, kCollapseId = 2, kCloseId = 3;
    static constexpr UINT kExpandStrip = 9425, kCollapseStrip = 9426, kCloseStrip = 16084, kKindStrip = 16082;
    static constexpr UINT kFirstKeyId = 16056, kLastKeyId = 16067;
    static constexpr int kWidth = 139, kExpandedHeight = 164, kCollapsedHeight = 24;
    // What the owner hears: the pad was closed (sent) and collapsed or expanded (posted).
    static constexpr UINT kClosedMessage = 3426, kResizeMessage = 4240;

    // One key: what it sends, its command, its picture strip and its place.
    struct Key {
        const char16_t* sends;
        UINT id;
        UINT strip;
        int x, y;
    };
    // Index = the digit for 0-9, then "*" and "#".
    static const std::array<Key, 12> kKeys;

    CDialerExtDlg();
    ~CDialerExtDlg() override;

    // incall::IDialerPanel: the pad is a child of `parent`, hidden, and tells `parent` its changes.
    bool Create(win::ui::Window* parent) override;
    void Destroy() override;
    bool IsWindow() const override { return m_bCreated && !IsDestroyed(); }
    void Place(const RECT& screen) override;
    RECT GetWindowRect() const override { return win::ui::Window::GetWindowRect(); }
    void Show() override { show(); }
    void Hide() override { hide(); }
    bool IsVisible() const override { return isVisible(); }
    void SetParent(win::ui::Window* parent) override;
    // Keeps the telephone participants among `participants`; the digits are emptied and `chosen`
    // (a remote id, negative for none) is the participant addressed.
    void SetUser(const std::vector<CObjPtr<CVCUser>>& participants, int32_t chosen) override;
    bool IsCompact() const override { return m_bCollapsed; }

    void SetOwner(win::ui::Window* owner) { m_pOwner = owner; }
    const std::u16string& GetDigits() const { return m_sDigits; }
    DWORD GetRemoteId() const { return m_dwRemoteId; }
    const std::vector<CObjPtr<CGUIUser>>& GetShownContacts() const { return m_Shown; }
    CComboBoxPhoneNumbers& GetCombo() { return m_Combo; }
    CBtnEx* GetKey(int index) const { return m_Keys[index].get(); }
    CBtnEx& GetExpandButton() { return m_Expand; }
    CBtnEx& GetCollapseButton() { return m_Collapse; }
    CBtnEx& GetCloseButton() { return m_Close; }

    // The key commands and the keyboard's virtual keys (what the key position gives).
    void OnKey(UINT id);
    void OnKeyDown(WPARAM virtualKey);
    void OnExpand();
    void OnCollapse();
    void OnClose();
    void OnLangChanged() override { Invalidate(); }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void keyPressEvent(QKeyEvent* e) override;

    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnParticipantChosenMsg(WPARAM, LPARAM);
    LRESULT OnMeasureItemMsg(WPARAM, LPARAM lParam);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

private:
    void Layout();
    void RefreshParticipants();
    void OnParticipantChosen();
    void SendDigit(const std::u16string& digit);
    void RepaintNow();
    // Collapsed: only the caption strip; the owner places the pad again.
    void SetCollapsed(bool collapsed);

    win::ui::Window* m_pOwner = nullptr;
    bool m_bCreated = false;
    bool m_bCollapsed = false;
    bool m_bHasParticipants = false;
    std::u16string m_sDigits;
    std::vector<CObjPtr<CVCUser>> m_Participants;
    std::vector<CObjPtr<CGUIUser>> m_Shown;
    DWORD m_dwRemoteId = 0;
    CComboBoxPhoneNumbers m_Combo{2};
    std::array<std::unique_ptr<CBtnEx>, 12> m_Keys;
    CBtnEx m_Expand, m_Collapse, m_Close;
    BitmapCore m_KindIcons;
    RECT m_rcCaption{}, m_rcDisplay{}, m_rcParticipant{};
};
