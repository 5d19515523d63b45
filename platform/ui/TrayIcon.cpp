#include "platform/ui/TrayIcon.h"

#include "platform/threads/MsgQueue.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtText.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace win::ui {

namespace {

// The desktop's menu of a model: plain entries (the desktop draws them), each choice posted to `owner`.
void FillMenu(QMenu& menu, const Menu& model, HWND owner)
{
    for (const MenuItem& i : model.items) {
        const bool enabled = !(i.flags & (MF_GRAYED | MF_DISABLED));
        if (i.flags & MF_SEPARATOR) {
            menu.addSeparator();
            continue;
        }
        if (i.popup && IsMenu(i.popup)) {
            QMenu* sub = menu.addMenu(ToQ(i.text));
            sub->setEnabled(enabled);
            FillMenu(*sub, *i.popup, owner);
            continue;
        }
        QAction* a = menu.addAction(ToQ(i.text));
        a->setEnabled(enabled);
        if (i.flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (i.flags & MF_DEFAULT) {
            QFont bold = a->font();
            bold.setBold(true);
            a->setFont(bold);
        }
        const WORD id = static_cast<WORD>(i.id);
        QObject::connect(a, &QAction::triggered, &menu,
                         [owner, id] { ::PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
    }
}

} // namespace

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
    if (m_makeMenu)
        AttachMenu();
    m_tray->setIcon(QIcon(QPixmap::fromImage(m_icon)));
    m_tray->setToolTip(ToQ(m_tip));
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, m_tray.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         switch (reason) {
                         case QSystemTrayIcon::Trigger: Clicked(Click::Left); break;
                         case QSystemTrayIcon::DoubleClick: Clicked(Click::Double); break;
                         // With a menu of its own the desktop shows that menu: the owner's own would
                         // stand over it.
                         case QSystemTrayIcon::Context:
                             if (!m_menu)
                                 Clicked(Click::Right);
                             break;
                         case QSystemTrayIcon::MiddleClick: Clicked(Click::Middle); break;
                         default: break;
                         }
                     });
    m_tray->show();
}

void TrayIcon::Hide()
{
    m_tray.reset();
    m_menu.reset();
    DropModel();
    m_bShown = false;
    m_owner = nullptr;
    m_id = m_message = 0;
    m_icon = QImage();
    m_tip.clear();
    m_messageTitle.clear();
    m_messageText.clear();
    m_messageTimeout = 0;
}

void TrayIcon::SetMenu(MenuMaker make)
{
    m_makeMenu = std::move(make);
    if (!m_tray)
        return;
    if (!m_makeMenu) {
        m_tray->setContextMenu(nullptr);
        m_menu.reset();
        DropModel();
        return;
    }
    AttachMenu();
}

void TrayIcon::AttachMenu()
{
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>();
        // Made again each time the desktop is about to show it: its checks and texts follow the owner.
        QObject::connect(m_menu.get(), &QMenu::aboutToShow, m_menu.get(), [this] { RefreshMenu(); });
        m_tray->setContextMenu(m_menu.get());
    }
    RefreshMenu();
}

void TrayIcon::RefreshMenu()
{
    if (!m_menu || !m_makeMenu)
        return;
    // The submenus of the last model go with their entries.
    for (QMenu* sub : m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    m_menu->clear();
    DropModel();
    m_model = m_makeMenu();
    if (m_model && IsMenu(m_model))
        FillMenu(*m_menu, *m_model, m_owner);
}

void TrayIcon::DropModel()
{
    if (m_model)
        DestroyMenu(m_model);
    m_model = nullptr;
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
