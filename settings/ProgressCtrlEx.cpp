#include "settings/ProgressCtrlEx.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"

namespace {

constexpr int kSegmentPitch = 17, kSegmentWidth = 15, kInset = 3;
// The position that lights every segment.
constexpr int kFullPosition = 30;

} // namespace

BEGIN_MESSAGE_MAP(CProgressCtrlEx, win::ui::ProgressCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

int CProgressCtrlEx::LitSegments(int pos, int count)
{
    if (pos < 1 || count <= 0)
        return 0;
    // Segments 0 to k are lit.
    const long long k = static_cast<long long>(pos) * count / kFullPosition;
    return static_cast<int>(k + 1 < count ? k + 1 : count);
}

void CProgressCtrlEx::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    win::ui::BeginPaint(GetSafeHwnd(), &ps);
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

LRESULT CProgressCtrlEx::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    dc.FillSolidRect(0xFFFFFF, client);
    GdiTPen frame(RGB(207, 207, 207), 1);
    dc.FrameRect(frame, client);
    const int count = (client.right - client.left) / kSegmentPitch;
    if (count <= 0)
        return TRUE;
    const int lit = LitSegments(GetPos(), count);
    const int top = client.top + kInset, bottom = client.bottom - kInset;
    const int middle = top + (bottom - top) / 2;
    for (int i = 0; i < count; ++i) {
        const int left = client.left + kInset + kSegmentPitch * i;
        const bool on = i < lit;
        dc.FillSolidRect(on ? RGB(54, 255, 55) : RGB(219, 219, 219), RECT{left, top, left + kSegmentWidth, middle});
        dc.FillSolidRect(on ? RGB(3, 222, 6) : RGB(214, 214, 214), RECT{left, middle, left + kSegmentWidth, bottom});
    }
    return TRUE;
}
