// The chooser of one of a contact's telephone numbers: after a video call to the contact went
// unanswered (mode 0, "No response", with a pointer to the setting that decides when a call counts as
// unanswered) or when the user starts a phone call to the contact (mode 1, "Phone call"). It offers
// the contact's own numbers (its detail entries) or, after "More numbers", the numbers its vCard lets
// the user see, shown with their country code apart and dialled as stored; Call dials the checked one.
// "Add" or "Edit phone numbers" closes it and opens the contact's number editor. Modal. GUI thread
// only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StaticEx.h"
#include "guiutils/SystemButton.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUser.h"
#include "model/GUIUserPic.h"

#include <array>
#include <string>

class CNoResponseDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    // A number row: the radio button on the rows' brush, its text without a background of its own.
    class CNumberRow : public CCheckBoxEx {
    public:
        explicit CNumberRow(HBRUSH brush) : m_hBrush(brush) {}
        DECLARE_MESSAGE_MAP()

    protected:
        LRESULT OnRowColour(WPARAM dc, LPARAM kind);

    private:
        HBRUSH m_hBrush;
    };

    static constexpr UINT IDD = 6688;
    static constexpr UINT IDC_NAME = 6689, IDC_STATUS = 6690, IDC_PROMPT = 6691, IDC_MOBILE = 6692, IDC_OFFICE = 6693,
                          IDC_HOME = 6694, IDC_HINT = 6696, IDC_ADD = 6951, IDC_CALL = 6697, IDC_CANCEL_CALL = 6949;
    static constexpr UINT kButtonStrip = 2017, kKindIcons = 9028, kInfoIcon = 17012, kMoreArrow = 9702,
                          kPreviousArrow = 9701;
    enum Mode { kNoResponse = 0, kPhoneCall = 1 };
    // The number kinds, in the order of each set.
    enum Kind { kMobile = 0, kHome = 1, kOffice = 2, kKinds = 3 };
    static constexpr int kBodyWidth = 390;
    // How far a link's repainted strip reaches from its arrow toward its text.
    static constexpr int kLinkStripReach = 200;

    // One set of numbers: what each row shows and what is dialled.
    struct Numbers {
        std::array<std::u16string, kKinds> shown, dialled;
        int Count() const;
    };

    CNoResponseDlg(CGUIUser* contact, win::ui::Window* parent, int mode);
    ~CNoResponseDlg() override;

    // Call: dials the checked row's number of the shown set and ends.
    void OnBtnOK();
    // Add (or "Edit phone numbers"): ends, then the contact's numbers are edited.
    void OnBtnAdd();
    // The "More numbers" and "Previous numbers" links: the other set is shown.
    void ShowCardNumbers(bool card);

    bool ShowsCardNumbers() const { return m_bCardShown; }
    bool HasMoreLink() const { return m_bMoreShown; }
    bool HasPreviousLink() const { return m_bPreviousShown; }
    bool HasEditLink() const { return m_bEditShown; }
    const Numbers& OwnNumbers() const { return m_own; }
    const Numbers& CardNumbers() const { return m_card; }
    CCheckBoxEx& Row(Kind kind);
    CBtnEx& GetAddButton() { return m_btnAdd; }
    CBtnEx& GetCallButton() { return m_btnCall; }
    CBtnEx& GetCancelButton() { return m_btnCancel; }
    CStaticEx& GetStatusLabel() { return m_lblStatus; }
    CStaticEx& GetHintLabel() { return m_lblHint; }
    // The link areas in body coordinates (empty when not shown).
    RECT MoreLinkRect() const { return m_rcMoreText; }
    RECT PreviousLinkRect() const { return m_rcPreviousText; }
    RECT MoreArrowRect() const { return m_rcMoreArrow; }
    // The arrows' states: 0 idle, 1 hovered, 2 pressed.
    int MoreArrowState() const { return m_arrowMore.GetState(); }
    int PreviousArrowState() const { return m_arrowPrevious.GetState(); }
    RECT EditLinkRect() const { return m_rcEdit; }
    RECT SettingsLinkRect() const { return m_rcSettings; }
    // The body's height for the set shown now.
    int BodyHeight() const { return m_nBodyHeight; }

    void OnLangChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter acts only through a focused button (Call at start).
    void OnOK() override {}

private:
    void PlaceButtons();
    void UpdateTexts();
    void LayoutControls();
    void OnRowClicked(UINT id);
    void OnBtnCancel();
    // Body point of a client point.
    POINT BodyPoint(POINT client) const;
    void OnMouseMoveAt(POINT body);
    // The strip a link's state change repaints: its arrow (body coordinates) widened toward its text,
    // in client coordinates.
    RECT LinkStrip(const RECT& arrow, bool textLeft) const;
    void InvalidateLinkStrip(const RECT& arrow, bool textLeft);
    void OnLButtonDownAt(POINT body);
    void OnLButtonUpAt(POINT body);
    void ResizeForShownSet();
    const Numbers& Shown() const { return m_bCardShown ? m_card : m_own; }

    CObjPtr<CGUIUser> m_pContact;
    const int m_nMode;
    Numbers m_own, m_card;
    bool m_bCardShown = false;
    bool m_bMoreShown = false, m_bPreviousShown = false, m_bEditShown = false;
    int m_nBodyHeight = 205;
    RECT m_rcSettings{}, m_rcEdit{}, m_rcMoreText{}, m_rcMoreArrow{}, m_rcPreviousText{}, m_rcPreviousArrow{};

    CStaticEx m_lblName, m_lblStatus, m_lblPrompt, m_lblHint;
    GdiTBrush m_rowBrush{0xF0F0F0};
    CNumberRow m_rowMobile{m_rowBrush}, m_rowOffice{m_rowBrush}, m_rowHome{m_rowBrush};
    CBtnEx m_btnAdd, m_btnCall, m_btnCancel;
    CGUIUserPic m_Picture;
    BitmapCore m_kindIcons, m_infoIcon;
    CSystemButton m_arrowMore{nullptr, kMoreArrow, false}, m_arrowPrevious{nullptr, kPreviousArrow, false};
};
