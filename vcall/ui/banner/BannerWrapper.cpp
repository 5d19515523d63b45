#include "vcall/ui/banner/BannerWrapper.h"

#include "guiutils/web/BannerDlg.h"

namespace VelmoUI {

CBannerWrapper::~CBannerWrapper() { Destroy(); }

bool CBannerWrapper::Create(win::ui::Window* parent, const RECT& rect)
{
    m_pPane = std::make_shared<CBannerDlg>(parent, 1);
    if (!m_pPane->Create(rect)) {
        m_pPane.reset();
        return false;
    }
    Move(rect);
    m_pPane->show();
    return true;
}

void CBannerWrapper::Destroy()
{
    if (!m_pPane)
        return;
    m_pPane->ReleaseWB();
    if (!m_pPane->IsDestroyed())
        m_pPane->DestroyWindow();
    m_pPane.reset();
}

void CBannerWrapper::Move(const RECT& rect)
{
    if (m_pPane)
        m_pPane->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void CBannerWrapper::SetBanner(int kind)
{
    if (m_pPane)
        m_pPane->SetBanner(kind);
}

void CBannerWrapper::Show()
{
    if (m_pPane)
        m_pPane->show();
}

void CBannerWrapper::Hide()
{
    if (m_pPane)
        m_pPane->hide();
}

void UseBannerWrapper()
{
    SetBannerMaker([] { return std::make_shared<CBannerWrapper>(); });
}

} // namespace VelmoUI
