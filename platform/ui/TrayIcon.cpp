#include "platform/ui/TrayIcon.h"

#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtText.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace win::ui {

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() { Hide(); }

bool TrayIcon::IsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::Show(HWND owner, UINT id, UINT message, const QImage& icon, const std::u16string& tip)
{
    Hide();
    m_owner = owner;
    m_id = id;
    m_message = message;
    m_icon = icon;
    m_tip = tip;
    m_bShown = true;
    if (!IsAvailable())
        return;
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setIcon(QIcon(QPixmap::fromImage(m_icon)));
    m_tray->setToolTip(ToQ(m_tip));
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, m_tray.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         switch (reason) {
                         case QSystemTrayIcon::Trigger: Clicked(Click::Left); break;
                         case QSystemTrayIcon::DoubleClick: Clicked(Click::Double); break;
                         case QSystemTrayIcon::Context: Clicked(Click::Right); break;
                         case QSystemTrayIcon::MiddleClick: Clicked(Click::Middle); break;
                         default: break;
                         }
                     });
    m_tray->show();
}

void TrayIcon::Hide()
{
    m_tray.reset();
    m_bShown = false;
    m_owner = nullptr;
    m_id = m_message = 0;
    m_icon = QImage();
    m_tip.clear();
    m_messageTitle.clear();
    m_messageText.clear();
    m_messageTimeout = 0;
}

void TrayIcon::SetToolTip(const std::u16string& tip)
{
    if (!m_bShown)
        return;
    m_tip = tip;
    if (m_tray)
        m_tray->setToolTip(ToQ(m_tip));
}

void TrayIcon::SetIcon(const QImage& icon)
{
    if (!m_bShown)
        return;
    m_icon = icon;
    if (m_tray)
        m_tray->setIcon(QIcon(QPixmap::fromImage(m_icon)));
}

void TrayIcon::ShowMessage(const std::u16string& title, const std::u16string& text, UINT timeoutMs)
{
    if (!m_bShown)
        return;
    m_messageTitle = title;
    m_messageText = text;
    m_messageTimeout = timeoutMs;
    if (!m_tray)
        return;
    // Qt has no call that takes a shown message away; a short empty one replaces it.
    m_tray->showMessage(ToQ(title), ToQ(text), QIcon(QPixmap::fromImage(m_icon)), static_cast<int>(timeoutMs));
}

void TrayIcon::Clicked(Click click)
{
    if (!m_bShown || !m_owner || !m_message)
        return;
    UINT mouse = WM_LBUTTONUP;
    switch (click) {
    case Click::Left: mouse = WM_LBUTTONUP; break;
    case Click::Double: mouse = WM_LBUTTONDBLCLK; break;
    case Click::Right: mouse = WM_RBUTTONUP; break;
    case Click::Middle: mouse = WM_MBUTTONUP; break;
    }
    ::PostMessageW(m_owner, m_message, m_id, mouse);
}

} // namespace win::ui
