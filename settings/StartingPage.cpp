#include "settings/StartingPage.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"

BEGIN_MESSAGE_MAP(CStartingPage, CPaneDlg)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CStartingPage::CStartingPage(QWidget* parent) : CPaneDlg(parent)
{
    EnsureSkinPictures();
    m_Devices.LoadPngResource(nullptr, kDevicesPicture);
}

CStartingPage::~CStartingPage() = default;

LRESULT CStartingPage::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx dc(mem);
    auto tr = [](std::u16string_view english) { return i18n::MsgCatalog::GetText(english); };
    dc.FillSolidRect(0xFFFFFF, client);
    GdiTFont heading(u"Tahoma", 18, 0);
    dc.DrawText(tr(u"To check your audio and video please make sure\nthat you have the following:"), heading,
                RECT{client.left + 20, client.top + 7, client.right - 20, client.top + 90},
                DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS, 0x000000);
    GdiTFont item(u"Tahoma", 14, 1);
    const UINT left = DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS;
    dc.DrawText(tr(u"A webcam connected"), item, RECT{240, 116, 523, 136}, left, 0x000000);
    dc.DrawText(tr(u"A headset connected"), item, RECT{240, 233, 523, 253}, left, 0x000000);
    dc.DrawText(tr(u"Speakers and microphone connected"), item, RECT{240, 328, 523, 368}, left, 0x000000);
    m_Devices.DrawAt(mem, client.left + 60, client.top + 90);
    dc.DrawText(tr(u"or"), heading, RECT{106, 293, 256, 313}, left, 0x000000);
    return TRUE;
}
