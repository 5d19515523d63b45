#include "guiutils/MenuXP.h"

#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/BitmapCore.h"
#include "model/SkinSource.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

using namespace win::ui;

namespace {

constexpr int kCheckIconSize = 23;
constexpr BYTE kSymbolCharset = 2;
constexpr int kTextLimit = 100;
constexpr int kArrowWidth = 15;
constexpr SIZE kSelectionCorner{7, 7};

// Checked commands that show the picture of key 231 in place of their own.
constexpr int kCheckAs231[] = {181, 182, 186, 187, 188, 2124};
// Checked commands without a picture of their own: key 255 or 582; all others key 231.
constexpr int kCheckAs255[] = {183, 2109, 2311, 2314, 5708};
constexpr int kCheckAs582[] = {9405, 9411, 9412, 9413, 9414, 9429, 9430, 9431, 9432};

template <size_t N> bool In(const int (&list)[N], int id) { return std::find(std::begin(list), std::end(list), id) != std::end(list); }

CImgDescXP CellOf(int key)
{
    const auto it = MenuImageMap().find(key);
    return it == MenuImageMap().end() ? CImgDescXP{} : it->second;
}

std::u16string BeforeTab(const std::u16string& text) { return text.substr(0, text.find(u'\t')); }

} // namespace

std::map<int, CImgDescXP>& MenuImageMap()
{
    static std::map<int, CImgDescXP> map;
    return map;
}

CMenuXP::CMenuXP() { InitDefaults(); }

CMenuXP::~CMenuXP()
{
    m_children.clear();
    if (m_hMenu) {
        if (IsMenu(m_hMenu) && m_hMenu->ownerDraw == this)
            m_hMenu->ownerDraw = nullptr;
        DestroyMenu(m_hMenu);
    }
}

void CMenuXP::InitDefaults()
{
    m_fontNormal = std::make_unique<GdiTFont>(u"Tahoma", 11, 0);
    m_fontBold = std::make_unique<GdiTFont>(u"Tahoma", 11, 1);
    LOGFONTW arrow = GdiTFont::MakeLogFont(u"Webdings", 12, 0, DEFAULT_QUALITY);
    arrow.lfCharSet = kSymbolCharset;
    m_fontArrow = std::make_unique<GdiTFont>(arrow);
    EnsureSkinPictures();
    m_checkIcon = LoadSkinPicture(kCheckIconId, SkinKind::Icon)
                      .scaled(kCheckIconSize, kCheckIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_clrSubmenuArrow = 0x818181;
    m_clrSeparatorUpper = 0xCCCCCC;
    m_clrSeparatorLower = 0xFFFFFF;
    m_clrIconColumn = 0xE6E6E6;
    m_clrSelectionTop = 0xCCCCCC;
    m_clrSelectionBottom = 0xCCCCCC;
    m_clrSelectionBorder = 0xBDBDBD;
    m_clrBackground = 0xE6E6E6;
    m_clrText = 0x000000;
    m_clrGrayedText = 0xA0A0A0;
    m_bRoundedSelection = true;
}

BOOL CMenuXP::AttachMenu(HMENU menu)
{
    if (!IsMenu(menu) || m_hMenu)
        return FALSE;
    m_hMenu = menu;
    menu->ownerDraw = this;
    MakeOwnerDrawn(menu);
    return TRUE;
}

HMENU CMenuXP::Detach()
{
    HMENU menu = m_hMenu;
    if (IsMenu(menu) && menu->ownerDraw == this)
        menu->ownerDraw = nullptr;
    m_hMenu = nullptr;
    return menu;
}

void CMenuXP::CopyColoursTo(CMenuXP& child) const
{
    child.m_clrBackground = m_clrBackground;
    child.m_clrText = m_clrText;
    child.m_clrIconColumn = m_clrIconColumn;
    child.m_clrSelectionTop = m_clrSelectionTop;
    child.m_clrSelectionBottom = m_clrSelectionBottom;
    child.m_clrSelectionBorder = m_clrSelectionBorder;
    child.m_clrSeparatorUpper = m_clrSeparatorUpper;
    child.m_clrSeparatorLower = m_clrSeparatorLower;
    child.m_clrSubmenuArrow = m_clrSubmenuArrow;
    child.m_bRoundedSelection = m_bRoundedSelection;
}

void CMenuXP::MakeOwnerDrawn(HMENU menu)
{
    const int count = GetMenuItemCount(menu);
    for (int n = 0; n < count; ++n) {
        MENUITEMINFOW info;
        info.fMask = MIIM_TYPE | MIIM_STATE | MIIM_SUBMENU;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(n), TRUE, &info))
            continue;
        if (info.hSubMenu)
            m_bHasSubmenus = true;
        MENUITEMINFOW set;
        set.fMask = MIIM_FTYPE;
        set.fType = info.fType | MFT_OWNERDRAW;
        SetMenuItemInfoW(menu, static_cast<UINT>(n), TRUE, &set);
    }
    for (int n = 0; n < count; ++n) {
        MENUITEMINFOW info;
        info.fMask = MIIM_SUBMENU | MIIM_ID | MIIM_DATA;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(n), TRUE, &info))
            continue;
        if (info.hSubMenu && reinterpret_cast<UINT_PTR>(info.hSubMenu) == info.wID) {
            auto child = std::make_unique<CMenuXP>();
            child->m_hParentMenu = menu;
            CopyColoursTo(*child);
            child->AttachMenu(info.hSubMenu);
            m_children.push_front(std::move(child));
        }
        MEASUREITEMSTRUCT measure;
        measure.itemID = static_cast<UINT>(info.wID);
        measure.itemData = info.dwItemData;
        MeasureItem(&measure);
        m_nWidestItem = std::max(m_nWidestItem, static_cast<int>(measure.itemWidth));
    }
}

CMenuXP::ItemRecord CMenuXP::GetItemInfo(HMENU menu, UINT id)
{
    ItemRecord r;
    r.text = GetMenuStringW(menu, id, MF_BYCOMMAND, kTextLimit);
    r.info.fMask = MIIM_DATA | MIIM_TYPE | MIIM_SUBMENU | MIIM_ID | MIIM_STATE;
    r.found = GetMenuItemInfoW(menu, id, FALSE, &r.info) != FALSE;
    r.info.text.clear();
    if (r.found && !(r.info.fType & MFT_SEPARATOR)) {
        const CImgDescXP cell = CellOf(static_cast<int>(id));
        r.picture = cell.m_pImg;
        r.index = cell.m_nIndex;
    }
    return r;
}

void CMenuXP::MeasureItem(MEASUREITEMSTRUCT* measure)
{
    const ItemRecord r = GetItemInfo(m_hMenu, measure->itemID);
    const bool separator = r.info.fType & MFT_SEPARATOR;
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, (r.info.fState & MFS_DEFAULT) ? m_fontBold->GetSafeHandle()
                                                                        : m_fontNormal->GetSafeHandle());
    const std::u16string text = BeforeTab(r.text);
    RECT box{0, 0, 0, 0};
    DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    measure->itemHeight = separator ? kSeparatorHeight : kItemHeight;
    int width = (box.right - box.left) + kTextIndent + (m_bHasSubmenus ? kSubmenuExtra : 0);
    if (m_nFixedWidth > width)
        width = m_nFixedWidth;
    measure->itemWidth = static_cast<UINT>(width);
}

void CMenuXP::DrawCheckIcon(HDC dc, int x, int y, bool grayed) const
{
    QPainter* painter = win::gdi::PreparePainter(dc);
    if (!painter || m_checkIcon.isNull())
        return;
    // The icon's shape in one colour: the selection border's (as a mono image in that brush), or the
    // grey of a disabled picture.
    QImage shape = m_checkIcon;
    QPainter p(&shape);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shape.rect(), QColor(win::gdi::ColorOf(grayed ? m_clrGrayedText : m_clrSelectionBorder)));
    p.end();
    painter->drawImage(x, y, shape);
}

void CMenuXP::DrawItem(DRAWITEMSTRUCT* draw)
{
    CDCEx dc(draw->hDC);
    const RECT rect = draw->rcItem;
    const ItemRecord r = GetItemInfo(draw->hwndItem ? draw->hwndItem : m_hMenu, draw->itemID);
    dc.FillSolidRect(m_clrBackground, rect);
    dc.FillSolidRect(m_clrIconColumn, RECT{rect.left, rect.top, rect.left + kIconColumn, rect.bottom});

    if (r.info.fType & MFT_SEPARATOR) {
        const int mid = (rect.top + rect.bottom) / 2;
        GdiTPen upper(m_clrSeparatorUpper, 1), lower(m_clrSeparatorLower, 1);
        dc.DrawLine(upper, POINT{rect.left + 1, mid}, POINT{rect.right - 1, mid});
        dc.DrawLine(lower, POINT{rect.right - 1, mid + 1}, POINT{rect.left + 1, mid + 1});
        ExcludeClipRect(draw->hDC, rect.left, rect.top, rect.right, rect.bottom);
        return;
    }

    const bool grayed = (r.info.fState & MFS_GRAYED) != 0;
    if ((draw->itemState & ODS_SELECTED) && !grayed) {
        const RECT selection{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
        dc.FillRoundRectGradient(selection, kSelectionCorner, m_clrSelectionTop, m_clrSelectionBottom);
        GdiTPen border(m_clrSelectionBorder, 1);
        if (m_bRoundedSelection)
            dc.RoundFrame(border, selection, POINT{kSelectionCorner.cx, kSelectionCorner.cy});
        else
            dc.FrameRect(border, selection);
    }

    SetBkMode(draw->hDC, TRANSPARENT);
    GdiTFont& font = (r.info.fState & MFS_DEFAULT) ? *m_fontBold : *m_fontNormal;
    dc.DrawText(BeforeTab(r.text), font, RECT{rect.left + kTextIndent, rect.top, rect.right, rect.bottom},
                DT_SINGLELINE | DT_VCENTER, grayed ? m_clrGrayedText : m_clrText);

    if (r.info.hSubMenu) {
        // Webdings draws "4" as a right-pointing triangle; where that face is missing the triangle
        // itself is drawn in the font that stands in for it.
        const bool webdings = QFontInfo(win::gdi::FontOf(m_fontArrow->GetLogFont())).family() == QStringLiteral("Webdings");
        dc.DrawText(webdings ? std::u16string(u"4") : std::u16string(u"\u25B8"), *m_fontArrow,
                    RECT{rect.right - kArrowWidth, rect.top, rect.right, rect.bottom}, DT_SINGLELINE | DT_VCENTER,
                    grayed ? m_clrGrayedText : m_clrSubmenuArrow, CLR_INVALID, true);
    }

    BitmapCore* picture = r.picture;
    int index = r.index;
    const int id = static_cast<int>(draw->itemID);
    const int height = rect.bottom - rect.top;
    if (r.info.fState & MFS_CHECKED) {
        CImgDescXP check{};
        bool replace = false;
        if (In(kCheckAs231, id)) {
            check = CellOf(231);
            replace = true;
        } else if (picture) {
            DrawCheckIcon(draw->hDC, rect.left + 2, rect.top + (height - 16) / 2 - 3, grayed);
        } else {
            check = CellOf(In(kCheckAs255, id) ? 255 : In(kCheckAs582, id) ? 582 : 231);
            replace = true;
        }
        if (replace) {
            picture = check.m_pImg;
            index = check.m_nIndex;
        }
    }
    if (picture) {
        if (QPainter* painter = win::gdi::PreparePainter(draw->hDC))
            picture->DrawPart(*painter, QRect(rect.left + 4, rect.top + height / 2 - 10, kCellSize, kCellSize),
                              QRect(index * kCellSize, 0, kCellSize, kCellSize));
    }
    ExcludeClipRect(draw->hDC, rect.left, rect.top, rect.right, rect.bottom);
}

UINT_PTR CMenuXP::TrackPopup(Window* owner, int x, int y, int x2, int y2, UINT flags)
{
    if (flags != 0)
        return TrackPopupMenu(m_hMenu, flags, x2, y2, owner);
    if (x < 0 && QGuiApplication::screens().size() == 1)
        x = 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int workLeft = screen ? screen->availableGeometry().left() : 0;
    const int limit = GetSystemMetrics(SM_CXVIRTUALSCREEN) - workLeft;
    if (x + m_nWidestItem + 20 < limit)
        return TrackPopupMenu(m_hMenu, TPM_LEFTALIGN, x, y, owner);
    return TrackPopupMenu(m_hMenu, TPM_RIGHTALIGN, limit, y2, owner);
}
