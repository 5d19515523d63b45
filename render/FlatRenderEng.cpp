#include "render/FlatRenderEng.h"

#include "render/FlatImages.h"
#include "render/FlatVideoObject.h"
#include "render/RenderEffects.h"
#include "render/UsersGroup.h"

#include <algorithm>

namespace RenderEngine {

namespace {

// A tile that takes a grid cell; `collapse` tells of a flat tile that is hidden and takes none.
bool TakesCell(IRenderObj* child, ComPtr<IFlatVideoObject>& tile, bool& collapse)
{
    collapse = false;
    tile = QueryRenderInterface<IFlatVideoObject>(child);
    if (!tile || !tile->GetUser())
        return false;
    if (!tile->IsVisible() || !tile->IsShown()) {
        collapse = true;
        return false;
    }
    return true;
}

} // namespace

bool CImplFlatRenderEng::CreateLayers()
{
    RemoveAllChildren();
    m_videoGroup = new CImplGeneralVideoGroup;
    AddChild(m_videoGroup.Get());
    ComPtr<IRenderObj> strip(new CImplFlatPhonesBg);
    AddChild(strip.Get());
    m_phoneGroup = new CImplGeneralPhoneGroup;
    m_phoneGroup->SetSecondFlag(false);
    AddChild(m_phoneGroup.Get());
    return CImplVCRenEngBase::CreateLayers();
}

void CImplFlatRenderEng::LayoutScene(bool instant)
{
    if (!m_videoGroup || !m_phoneGroup)
        return;
    ArrangeVideos(instant);
    ArrangePhones(instant);
    CImplVCRenEngBase::LayoutScene(instant);
}

int32_t CImplFlatRenderEng::CountGridTiles()
{
    int32_t n = 0;
    const int count = m_videoGroup ? m_videoGroup->GetChildCount() : 0;
    for (int i = 0; i < count; ++i) {
        ComPtr<IFlatVideoObject> tile;
        bool collapse;
        n += TakesCell(m_videoGroup->GetChild(i).Get(), tile, collapse) ? 1 : 0;
    }
    return n;
}

void CImplFlatRenderEng::ChooseGrid(int32_t n, int32_t W, int32_t H, int32_t p)
{
    m_scale = 0.0f;
    m_columns = m_rows = 0;
    if (n <= 0)
        return;
    for (int32_t c = 1; c <= n; ++c) {
        const int32_t aw = W - kGap * c - kGap;
        const float sx = float(aw) / float(kBaseWidth * c);
        const int32_t r = (n + c - 1) / c;
        const int32_t ah = H + (p == 0 ? kNoPhoneGain : 0) - kGap * r - kOutside;
        const float sy = float(ah) / float(kBaseHeight * r);
        const float scale = std::min(sx, sy);
        // Only a strictly larger scale wins, so a tie keeps the smaller column count.
        if (scale <= m_scale)
            continue;
        m_scale = scale;
        m_columns = c;
        m_rows = r;
        if (sy < sx) {
            m_gridTop = kTop;
            m_gridLeft = kGap + static_cast<int32_t>((float(aw) - float(kBaseWidth * c) * sy) / 2.0f);
        } else {
            m_gridLeft = kGap;
            m_gridTop = kTop + static_cast<int32_t>((float(ah) - float(kBaseHeight * r) * sx) / 2.0f);
        }
    }
}

void CImplFlatRenderEng::ComputeGrid()
{
    const int32_t n = CountGridTiles();
    if (n == 0)
        return;
    const SIZE size = GetSize();
    const int32_t phones = m_phoneGroup ? m_phoneGroup->CountPhoneUsers() : 0;
    ChooseGrid(n, size.cx, size.cy, phones);
    m_tileWidth = static_cast<int32_t>(kBaseWidth * m_scale + 0.5f);
    m_tileHeight = static_cast<int32_t>(kBaseHeight * m_scale + 0.5f);
}

void CImplFlatRenderEng::ArrangeVideos(bool instant)
{
    if (!m_videoGroup || m_videoGroup->GetChildCount() == 0)
        return;
    ComputeGrid();
    const int32_t n = CountGridTiles();
    const int32_t cells = m_columns * m_rows;
    const int32_t shift = n > 0 && n != cells ? (cells - n) * (m_tileWidth + kGap) / 2 : 0;
    const RECT own = GetPlacement()->Bounds();
    int32_t k = 0;
    // The tiles are taken from the last child to the first.
    for (int i = m_videoGroup->GetChildCount() - 1; i >= 0; --i) {
        ComPtr<IRenderObj> child = m_videoGroup->GetChild(i);
        ComPtr<IFlatVideoObject> tile;
        bool collapse;
        if (!TakesCell(child.Get(), tile, collapse)) {
            if (collapse)
                child->Place(ObjPlacement::FromRect(0, 0, 1, 1));
            continue;
        }
        if (m_columns <= 0)
            break;
        const int32_t column = k % m_columns, row = k / m_columns;
        ++k;
        const int32_t x = column * (m_tileWidth + kGap) + m_gridLeft + (row == m_rows - 1 ? shift : 0);
        const int32_t y = row * (m_tileHeight + kGap) + m_gridTop;
        const RECT target{x, y, x + m_tileWidth, y + m_tileHeight};
        tile->SetVideoFlag(true);
        if (target.left == own.left && target.top == own.top && target.right == own.right &&
            target.bottom == own.bottom)
            continue;
        if (instant) {
            child->SetEffect(nullptr);
            child->Place(ObjPlacement::FromRect(x, y, m_tileWidth, m_tileHeight));
        } else {
            MoveOrShow2D(child.Get(), target, true);
        }
    }
}

} // namespace RenderEngine
