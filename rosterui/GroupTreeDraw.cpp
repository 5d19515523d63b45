// How the contact tree draws its rows: group headers and contact rows in the four layouts of the view
// modes (normal, large, small and the flat list), each with the contact's picture or icon, presence,
// overlays, texts and action buttons; and how a compact flat list sizes its rows to fit the window.
// Texts that come from contacts are drawn as plain text.
#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SystemButton.h"
#include "model/GUIUser.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "rosterui/GroupTree.h"
#include "runtime/Log.h"

#include <algorithm>

using namespace win::ui;

#define TREE_LOG(level) LOG_SITE_NAMED("rstr", u"GroupTree", level)

namespace {

constexpr int kGroupTreeDrawMenu = 6;

constexpr COLORREF kGroupTreeDrawBackground = RGB(26, 26, 26);
constexpr COLORREF kHighlight = RGB(41, 41, 41);
constexpr COLORREF kTopLine = RGB(39, 39, 39);
constexpr COLORREF kBottomLine = RGB(0, 0, 0);
constexpr COLORREF kName = RGB(237, 237, 237);
constexpr COLORREF kNameUnavailable = RGB(170, 170, 170);
constexpr COLORREF kStatus = RGB(170, 170, 170);
constexpr COLORREF kStatusUnavailable = RGB(76, 46, 0);
constexpr COLORREF kGroupText = RGB(204, 204, 204);
constexpr COLORREF kAddress = RGB(204, 204, 204);
constexpr COLORREF kGroupTreeDrawWhite = RGB(255, 255, 255);

constexpr UINT kGroupTreeDrawTextFormat = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;

// The tree's pictures by resource number.
enum : UINT {
    kDefaultPicture = 17011,
    kServiceLarge = 16180, kServiceNormal = 16178, kServiceSmall = 16179,
    kFacebookLarge = 16234, kFacebookNormal = 16232, kFacebookSmall = 16233,
    kPhoneBookNormal = 16185, kPhoneBookSmall = 16184,
    kSkypeLogo = 16162,
    kEmailIcon = 16105, kMobileIcon = 16106, kYouTubeIcon = 16118,
    kBadgeGrey = 16235, kBadgeBlue = 16210, kBadgeGreyLarge = 16237, kBadgeBlueLarge = 16236,
    kPresenceStrip = 17031, kOnMobile = 16302, kExpandArrows = 16231,
    kDim = 16238, kDimBlocked = 16244, kBlockMark = 16243,
    kDimLarge = 16240, kDimBlockedLarge = 16242, kBlockMarkLarge = 16241,
    kSmallBlockUnavailable = 16245, kSmallBlock = 16246,
};

constexpr UINT kTreePictures[] = {
    kDefaultPicture, kServiceLarge, kServiceNormal, kServiceSmall, kFacebookLarge, kFacebookNormal, kFacebookSmall,
    kPhoneBookNormal, kPhoneBookSmall, kSkypeLogo, kEmailIcon, kMobileIcon, kYouTubeIcon, kBadgeGrey, kBadgeBlue,
    kBadgeGreyLarge, kBadgeBlueLarge, kPresenceStrip, kOnMobile, kExpandArrows, kDim, kDimBlocked, kBlockMark,
    kDimLarge, kDimBlockedLarge, kBlockMarkLarge, kSmallBlockUnavailable, kSmallBlock,
};

constexpr int kPresenceFrames = 7;

RECT At(const RECT& row, int left, int top, int right, int bottom)
{
    return RECT{row.left + left, row.top + top, row.left + right, row.top + bottom};
}

// A rectangle of the row whose right edge is measured from the row's right.
RECT FromRight(const RECT& row, int left, int top, int rightInset, int bottom)
{
    return RECT{row.left + left, row.top + top, row.right - rightInset, row.top + bottom};
}

void GroupTreeDrawFill(HDC dc, const RECT& r, COLORREF colour) { CDCEx(dc).FillSolidRect(colour, r); }

bool OwnPicture(CGUIUser* u)
{
    return !u->m_sPictureId.empty() || !u->m_sPictureUrl.empty() || (u->m_dwSubscription & 4) != 0;
}

bool IsBlocked(CGUIUser* u) { return (u->m_dwSubscription & 8) != 0; }

bool OnlineAwayBusy(CGUIUser* u)
{
    const int p = u->m_nPresence;
    return p == PRESENCE_ONLINE || p == PRESENCE_AWAY || p == PRESENCE_BUSY;
}

// No presence and no overlay for the entries that are not persons.
bool IsEntry(CGUIUser* u) { return u->IsBuddyUser() || u->IsPhoneBookUser() || u->IsConnectFacebookUser(); }

using i18n::Tr;

} // namespace

// ---- pictures -------------------------------------------------------------------------------------

void CGroupTree::LoadPictures()
{
    EnsureSkinPictures();
    for (UINT id : kTreePictures) {
        auto picture = std::make_unique<BitmapCore>();
        // A picture that did not load stays empty and draws nothing.
        picture->LoadPngResource(nullptr, id);
        m_pictures[id] = std::move(picture);
    }
}

const BitmapCore& CGroupTree::Picture(UINT id) const
{
    static const BitmapCore empty;
    auto it = m_pictures.find(id);
    return it == m_pictures.end() || !it->second ? empty : *it->second;
}

bool CGroupTree::IsShownUnavailable(CGUIUser* user)
{
    if (!user)
        return true;
    const int p = user->m_nPresence;
    if (p == PRESENCE_INVISIBLE || p == PRESENCE_UNKNOWN)
        return true;
    return (p == PRESENCE_OFFLINE || p == -1) && !user->IsMobilePushReachable();
}

const BitmapCore* CGroupTree::GetUserPicture(CGUIUser* u) const
{
    if (!u)
        return &Picture(kDefaultPicture);
    const auto bySize = [&](UINT normal, UINT small, UINT large) {
        return &Picture(m_nViewMode == 0 ? normal : m_nViewMode == 2 ? small : large);
    };
    if (u->IsPhoneBookUser())
        return &Picture(m_nViewMode == 2 ? kPhoneBookSmall : kPhoneBookNormal);
    if (u->IsSkypeUser())
        return &Picture(kSkypeLogo);
    if (u->IsBuddyUser())
        return bySize(kServiceNormal, kServiceSmall, kServiceLarge);
    if (u->IsConnectFacebookUser())
        return bySize(kFacebookNormal, kFacebookSmall, kFacebookLarge);
    if (!u->m_Picture.IsEmpty() && OwnPicture(u))
        return &u->m_Picture;
    return &Picture(kDefaultPicture);
}

// ---- painting -------------------------------------------------------------------------------------

void CGroupTree::DrawRows(HDC dc, const RECT& client)
{
    // From the first root row whose rows reach the top of the client area down to the first that
    // starts below its bottom.
    for (HTREEITEM h = GetFirstChildReaching(TVI_ROOT, client.top + m_nScrollY); h; h = GetNextSiblingItem(h)) {
        RECT r{};
        if (GetItemRect(h, &r) && r.top - m_nScrollY >= client.bottom)
            break;
        DrawItem(dc, h);
    }
}

void CGroupTree::DrawItem(HDC dc, HTREEITEM item)
{
    if (!item)
        return;
    try {
        if (CGroupTreeItem* parent = GetRecord(GetParentItem(item)); parent && !parent->m_bExpanded)
            return;
        CGroupTreeItem* record = GetRecord(item);
        if (record) {
            RECT row{};
            if (GetItemRect(item, &row)) {
                GroupTreeDrawFill(dc, row, kGroupTreeDrawBackground);
                if (!record->m_spUser) {
                    if (m_nViewMode != 3)
                        DrawGroupRow(dc, record, row);
                } else {
                    if (item == m_hHot)
                        GroupTreeDrawFill(dc, row, kHighlight);
                    if (record->m_bSelected)
                        GroupTreeDrawFill(dc, row, kHighlight);
                    switch (m_nViewMode) {
                    case 0: DrawContactRowNormal(dc, record, row); break;
                    case 1:
                        if (record->m_spUser->IsPhoneBookUser())
                            DrawContactRowNormal(dc, record, row);
                        else
                            DrawContactRowLarge(dc, record, row);
                        break;
                    case 2: DrawContactRowSmall(dc, record, row); break;
                    case 3:
                        if (!m_bCompact)
                            DrawContactRowList(dc, record, row);
                        else if (m_nCompactSize == 0)
                            DrawContactRowNormal(dc, record, row);
                        else if (m_nCompactSize == 1)
                            DrawContactRowLarge(dc, record, row);
                        else if (m_nCompactSize == 2)
                            DrawContactRowSmall(dc, record, row);
                        break;
                    default: break;
                    }
                }
            }
        }
        if (record ? !(record->m_bExpanded || m_bCompact) : !m_bCompact)
            return;
        // Only the rows that show in the client area are visited: from the first that reaches the top
        // of the client area down to the first below its bottom.
        const RECT client = GetClientRect();
        for (HTREEITEM child = GetFirstChildReaching(item, client.top + m_nScrollY); child;
             child = GetNextSiblingItem(child)) {
            RECT r{};
            if (!GetItemRect(child, &r))
                continue;
            r.top -= m_nScrollY;
            r.bottom -= m_nScrollY;
            if (r.top >= client.bottom)
                break;
            if (PtInRect(&client, r.left, r.top) || PtInRect(&client, r.left, r.bottom))
                DrawItem(dc, child);
        }
    } catch (...) {
        LogWrite(TREE_LOG(LOG_ERROR), u"CGroupTree::DrawItem()");
    }
}

void CGroupTree::DrawRowLines(HDC dc, const RECT& row)
{
    GroupTreeDrawFill(dc, RECT{row.left, row.top, row.right, row.top + 1}, kTopLine);
    GroupTreeDrawFill(dc, RECT{row.left, row.bottom - 1, row.right, row.bottom}, kBottomLine);
}

void CGroupTree::DrawPictureSideBars(HDC dc, const RECT& row, int firstColumn, int lastColumn, int firstRow,
                                     int lastRow, BOOL highlighted)
{
    if (lastColumn < firstColumn || lastRow < firstRow)
        return;
    GroupTreeDrawFill(dc, At(row, firstColumn, firstRow, lastColumn + 1, lastRow + 1), highlighted ? kHighlight : kGroupTreeDrawBackground);
}

void CGroupTree::DrawOverlay(HDC dc, CGUIUser* u, const RECT& square, bool large)
{
    if (IsEntry(u))
        return;
    const bool blocked = IsBlocked(u);
    UINT id = 0;
    if (IsShownUnavailable(u))
        id = blocked ? (large ? kDimBlockedLarge : kDimBlocked) : (large ? kDimLarge : kDim);
    else if (blocked)
        id = large ? kBlockMarkLarge : kBlockMark;
    if (id)
        Picture(id).DrawInRect(dc, square);
}

void CGroupTree::DrawPresence(HDC dc, CGUIUser* u, int x, int y, bool facebookRule)
{
    if (IsEntry(u))
        return;
    if (u->IsMobilePushReachable()) {
        Picture(kOnMobile).DrawAt(dc, x, y);
        return;
    }
    int frame = u->m_nPresence;
    if (frame == PRESENCE_INVISIBLE || frame == -1 || frame == -2)
        frame = 0;
    if (facebookRule && u->IsFacebookXmppUser())
        frame = PRESENCE_ONLINE;
    if (frame < 0 || frame >= kPresenceFrames)
        frame = kPresenceFrames - 1; // the empty frame
    const BitmapCore& strip = Picture(kPresenceStrip);
    const int w = strip.GetWidth() / kPresenceFrames, h = strip.GetHeight();
    strip.DrawPart(dc, x, y, w, h, frame * w, 0, w, h);
}

std::vector<int> CGroupTree::ShownButtons(CGroupTreeItem* record, int layout)
{
    std::vector<int> shown;
    CGUIUser* u = record->m_spUser.Get();
    const bool actions = (m_wFlags & TREE_OWN_LIST) && m_bShowActionButtons;
    const bool entry = u->IsBuddyUser() || u->IsConnectFacebookUser();
    if (layout == 3) {
        if (!entry)
            shown.push_back(kGroupTreeDrawMenu);
        return shown;
    }
    if (!entry && layout != 2)
        shown.push_back(kGroupTreeDrawMenu);
    if (layout == 2 && !entry) {
        shown.push_back(kGroupTreeDrawMenu);
        return shown;
    }
    if (!actions)
        return shown;
    if (u->IsBuddyUser()) {
        if (u->m_bHasVideoMessage)
            shown.push_back(8);
    } else if (u->IsConnectFacebookUser()) {
        shown.push_back(12);
    } else if (u->IsFacebookUser()) {
        if (IsReachable(u))
            shown.push_back(u->IsFacebookFriend(false) ? 0 : 1);
        shown.push_back(3);
    } else if (u->IsPhoneBookUser()) {
        shown.push_back(7);
        shown.push_back(5);
    } else if (!IsSubscribed(u)) {
        shown.push_back(4);
    } else if (IsReachable(u)) {
        shown.push_back(0);
        shown.push_back(3);
    } else {
        shown.push_back(3);
        shown.push_back(2);
    }
    return shown;
}

void CGroupTree::DrawSpecialButton(HDC dc, int button, const RECT& row, CGroupTreeItem* record)
{
    if (!record || button < 0 || button >= static_cast<int>(CGroupTreeItem::kButtons))
        return;
    const CGroupTreeItemButton* b = record->m_buttons[button];
    if (!b || !b->strip)
        return;
    if (button != kGroupTreeDrawMenu && (!(m_wFlags & TREE_OWN_LIST) || !m_bShowActionButtons))
        return;
    if (button == kGroupTreeDrawMenu && (m_wFlags & TREE_SPECIAL_GROUPS_ONLY))
        return;
    RECT r{};
    if (!SpecialBtnPlace(button, row, record, r))
        return;
    b->strip->DrawFrame(dc, std::clamp(b->state, 0, 4), r.left, r.top);
}

void CGroupTree::DrawGroupRow(HDC dc, CGroupTreeItem* record, const RECT& row)
{
    if (record->m_hItem == m_hHot)
        GroupTreeDrawFill(dc, RECT{row.left + 1, row.top + 1, row.right - 1, row.bottom - 1}, kHighlight);
    if (record->m_bSelected)
        GroupTreeDrawFill(dc, row, kHighlight);
    DrawRowLines(dc, row);
    const BitmapCore& arrows = Picture(kExpandArrows);
    const int frameWidth = arrows.GetWidth() / 2;
    arrows.DrawPart(dc, row.left + 4, row.top + 4, frameWidth, arrows.GetHeight(), record->m_bExpanded ? 0 : frameWidth,
                    0, frameWidth, arrows.GetHeight());
    GdiTFont bold(u"Arial", 11, 1);
    CDCEx dcx(dc);
    const RECT name{row.left + 16, row.top + 1, row.right - 20, row.bottom - 3};
    dcx.DrawPlainText(record->m_strGroup, bold, name, kGroupTreeDrawTextFormat, kGroupText);
    if (m_wFlags & TREE_SPECIAL_GROUPS_ONLY)
        return;
    const SIZE full = dcx.MeasureText(record->m_strGroup.c_str(), static_cast<int>(record->m_strGroup.size()), bold);
    LONG x = name.left + full.cx + 2;
    // A long name ends in its ellipsis 20 pixels before the edge; the count follows it there.
    if (x > row.right - 20)
        x = row.right - 20;
    const std::string count = "(" + std::to_string(record->m_nChildren) + ")";
    dcx.DrawPlainText(std::u16string(count.begin(), count.end()), bold, RECT{x, row.top + 1, row.right, row.bottom - 3},
                      kGroupTreeDrawTextFormat, kGroupText);
}

namespace {

// The status message as a row shows it: a space before the text; nothing for an empty one.
std::u16string StatusLine(CGUIUser* u) { return u->m_sStatusText.empty() ? std::u16string() : u" " + u->m_sStatusText; }

} // namespace

void CGroupTree::DrawContactRowNormal(HDC dc, CGroupTreeItem* record, const RECT& row)
{
    CGUIUser* u = record->m_spUser.Get();
    const BOOL highlighted = record->m_bSelected || record->m_hItem == m_hHot;
    const bool unavailable = IsShownUnavailable(u);
    DrawRowLines(dc, row);
    const BitmapCore* picture = GetUserPicture(u);
    if (u->IsBuddyUser() || u->IsConnectFacebookUser() || u->IsFacebookUser() || u->IsPhoneBookUser()) {
        picture->DrawInRect(dc, At(row, 27, 4, 64, 41));
    } else {
        picture->DrawInRect(dc, At(row, 23, 4, 68, 41));
        DrawPictureSideBars(dc, row, 23, 26, 4, 40, highlighted);
        DrawPictureSideBars(dc, row, 64, 67, 4, 40, highlighted);
    }
    DrawOverlay(dc, u, At(row, 27, 4, 64, 41), false);
    DrawPresence(dc, u, row.left + 7, row.top + 6, true);
    if (u->IsFacebookUser()) {
        const BitmapCore& badge = Picture(OnlineAwayBusy(u) ? kBadgeBlue : kBadgeGrey);
        badge.DrawAt(dc, row.left + 65 - badge.GetWidth(), row.top + 3);
    }
    const bool own = (m_wFlags & TREE_OWN_LIST) != 0;
    GdiTFont bold(u"Arial", 11, 1);
    GdiTFont normal(u"Arial", 11, 0);
    CDCEx dcx(dc);
    const std::u16string name = u->IsBuddyUser() ? Tr(u"Web Call") : u->GetGuiName();
    dcx.DrawPlainText(u" " + name, bold, FromRight(row, 75, 3, own ? 88 : 25, 18), kGroupTreeDrawTextFormat,
                      unavailable ? kNameUnavailable : kName);
    if (const std::u16string status = StatusLine(u); !status.empty())
        dcx.DrawPlainText(status, normal, FromRight(row, 75, 18, own ? (u->IsBuddyUser() ? 70 : 88) : 25, 33), kGroupTreeDrawTextFormat,
                          unavailable ? kStatusUnavailable : kStatus);
    for (int b : ShownButtons(record, 0))
        DrawSpecialButton(dc, b, row, record);
}

void CGroupTree::DrawContactRowLarge(HDC dc, CGroupTreeItem* record, const RECT& row)
{
    CGUIUser* u = record->m_spUser.Get();
    const BOOL highlighted = record->m_bSelected || record->m_hItem == m_hHot;
    const bool unavailable = IsShownUnavailable(u);
    DrawRowLines(dc, row);
    const BitmapCore* picture = GetUserPicture(u);
    RECT square = At(row, 28, 7, 101, 80);
    if (u->IsBuddyUser() || u->IsConnectFacebookUser() || u->IsFacebookUser()) {
        square = At(row, 29, 7, 102, 80);
        if (!picture->IsEmpty())
            picture->DrawInRect(dc, square);
    } else {
        picture->DrawInRect(dc, At(row, 21, 7, 108, 80));
        DrawPictureSideBars(dc, row, 21, 28, 7, 79, highlighted);
        DrawPictureSideBars(dc, row, 101, 108, 7, 79, highlighted);
    }
    DrawOverlay(dc, u, square, true);
    DrawPresence(dc, u, row.left + 10, row.top + 7, false);
    if (u->IsFacebookUser()) {
        const bool blue = OnlineAwayBusy(u) || u->IsMobilePushReachable();
        const BitmapCore& badge = Picture(blue ? kBadgeBlueLarge : kBadgeGreyLarge);
        badge.DrawAt(dc, row.left + 103 - badge.GetWidth(), row.top + 6);
    }
    GdiTFont bold(u"Arial", 11, 1);
    GdiTFont normal(u"Arial", 11, 0);
    CDCEx dcx(dc);
    const std::u16string name = u->IsBuddyUser() ? Tr(u"Web Call") : u->GetGuiName();
    dcx.DrawPlainText(u" " + name, bold, FromRight(row, 109, 8, 32, 23), kGroupTreeDrawTextFormat,
                      unavailable ? kNameUnavailable : kName);
    if (const std::u16string status = StatusLine(u); !status.empty())
        dcx.DrawPlainText(status, normal, FromRight(row, 109, 23, 35, 38), kGroupTreeDrawTextFormat,
                          unavailable ? kStatusUnavailable : kStatus);
    for (int b : ShownButtons(record, 1))
        DrawSpecialButton(dc, b, row, record);
}

void CGroupTree::DrawContactRowSmall(HDC dc, CGroupTreeItem* record, const RECT& row)
{
    CGUIUser* u = record->m_spUser.Get();
    const bool unavailable = IsShownUnavailable(u);
    DrawRowLines(dc, row);
    if (u->IsPhoneBookUser())
        Picture(kPhoneBookSmall).DrawAt(dc, row.left + 13, row.top + 8);
    else if (u->IsBuddyUser())
        Picture(kServiceSmall).DrawAt(dc, row.left + 13, row.top + 6);
    else if (u->IsConnectFacebookUser())
        Picture(kFacebookSmall).DrawAt(dc, row.left + 13, row.top + 6);
    else if (IsBlocked(u))
        Picture(unavailable ? kSmallBlockUnavailable : kSmallBlock).DrawAt(dc, row.left + 11, row.top + 6);
    else
        DrawPresence(dc, u, row.left + 13, row.top + 6, true);
    if (u->IsFacebookUser())
        Picture(OnlineAwayBusy(u) ? kBadgeBlue : kBadgeGrey).DrawAt(dc, row.right - 43, row.top + 7);
    const bool own = (m_wFlags & TREE_OWN_LIST) != 0;
    GdiTFont bold(u"Arial", 11, 1);
    GdiTFont normal(u"Arial", 11, 0);
    CDCEx dcx(dc);
    const std::u16string name = u->IsBuddyUser() ? u->m_sStatusText : u->GetGuiName();
    dcx.DrawPlainText(u" " + name, bold, FromRight(row, 32, 6, own && !u->IsBuddyUser() ? 160 : 50, 21), kGroupTreeDrawTextFormat,
                      unavailable ? kNameUnavailable : kName);
    if (own && !u->IsBuddyUser() && !u->IsConnectFacebookUser())
        if (const std::u16string status = StatusLine(u); !status.empty()) {
            const RECT client = GetClientRect();
            dcx.DrawPlainText(status, normal, RECT{row.left + 230, row.top + 6, client.right - 35, row.top + 21},
                              kGroupTreeDrawTextFormat, unavailable ? kStatusUnavailable : kStatus);
        }
    for (int b : ShownButtons(record, 2))
        DrawSpecialButton(dc, b, row, record);
}

void CGroupTree::DrawContactRowList(HDC dc, CGroupTreeItem* record, const RECT& row)
{
    CGUIUser* u = record->m_spUser.Get();
    DrawRowLines(dc, row);
    GdiTFont bold(u"Arial", 11, 1);
    CDCEx dcx(dc);
    if (u->IsEmailUser() || u->IsPhoneUser() || u->IsYouTubeUser()) {
        const bool youTube = u->IsYouTubeUser();
        if (youTube)
            Picture(kYouTubeIcon).DrawAt(dc, row.left + 38, row.top + 8);
        else
            Picture(u->IsEmailUser() ? kEmailIcon : kMobileIcon).DrawInRect(dc, At(row, 33, 3, 78, 40));
        // Each text is cut with an ellipsis only when it does not fit.
        const auto text = [&](const std::u16string& s, const RECT& r, COLORREF colour) {
            const SIZE size = dcx.MeasureText(s.c_str(), static_cast<int>(s.size()), bold);
            const UINT format = size.cx >= r.right - r.left ? kGroupTreeDrawTextFormat : (DT_SINGLELINE | DT_NOPREFIX);
            dcx.DrawPlainText(s, bold, r, format, colour);
        };
        if (!youTube)
            text(u->GetUserName(), FromRight(row, 89, 21, 10, 36), kAddress);
        text(u->GetDisplayName(), FromRight(row, 89, youTube ? 10 : 5, 10, 36), kGroupTreeDrawWhite);
        return;
    }
    const BOOL highlighted = record->m_bSelected || record->m_hItem == m_hHot;
    GetUserPicture(u)->DrawInRect(dc, At(row, 33, 3, 78, 40));
    DrawPictureSideBars(dc, row, 33, 36, 3, 39, highlighted);
    DrawPictureSideBars(dc, row, 74, 77, 3, 39, highlighted);
    DrawOverlay(dc, u, At(row, 37, 3, 74, 40), false);
    DrawPresence(dc, u, row.left + 17, row.top + 9, false);
    dcx.DrawPlainText(u->GetGuiName(), bold, FromRight(row, 88, 4, 22, 19), kGroupTreeDrawTextFormat,
                      IsShownUnavailable(u) ? kNameUnavailable : kName);
    for (int b : ShownButtons(record, 3))
        DrawSpecialButton(dc, b, row, record);
}

// ---- compact flat list ----------------------------------------------------------------------------

int CGroupTree::ChooseCompactSize()
{
    const RECT client = GetClientRect();
    const long height = client.bottom - client.top;
    HTREEITEM root = GetRootItem();
    const long n = root ? static_cast<long>(GetChildCount(root)) : 0;
    if (height >= 90 * n)
        return 1;
    if (height >= 45 * n)
        return 0;
    return 2;
}

int CGroupTree::GetFirstRowUnits() const
{
    HTREEITEM root = GetRootItem();
    HTREEITEM first = root ? GetChildItem(root) : nullptr;
    return first ? GetItemIntegral(first) : 30;
}

void CGroupTree::UpdateCompactRowSize()
{
    if (m_nViewMode != 3)
        return;
    m_nCompactSize = ChooseCompactSize();
    static constexpr int kUnits[3] = {15, 30, 10};
    const int units = kUnits[m_nCompactSize];
    const int first = GetFirstRowUnits();
    if ((first == 10 || first == 15 || first == 30) && first != units)
        ApplyCompactRowSize(units);
    Invalidate();
}

void CGroupTree::ApplyCompactRowSize(int units)
{
    if (GetFirstRowUnits() == units)
        return;
    HTREEITEM root = GetRootItem();
    for (HTREEITEM h = root ? GetChildItem(root) : nullptr; h; h = GetNextSiblingItem(h)) {
        SetItemIntegral(h, units);
        ReplaceMenuButton(GetRecord(h), units);
    }
    SetGroupBy(m_nGroupBy, TRUE, FALSE);
}

LRESULT CGroupTree::OnFitRows(WPARAM, LPARAM)
{
    UpdateCompactRowSize();
    return 0;
}

LRESULT CGroupTree::OnSizeMsg(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefWindowProc(WM_SIZE, wParam, lParam);
    if (m_bPainted) {
        UpdateCompactRowSize();
        Invalidate();
    }
    return result;
}
