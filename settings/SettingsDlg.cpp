#include "settings/SettingsDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GuiEvents.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "settings/SettingsPageBase.h"

#include <QGuiApplication>
#include <QPointer>

#include <new>

#define SETTINGS_LOG(level) LOG_SITE_NAMED("sett", u"SettingsDlg", level)

using namespace win::ui;

namespace {

using i18n::Tr;

bool HasWindow(const CSettingsPageBase* page) { return page && page->GetSafeHwnd() && !page->IsDestroyed(); }

// The wait cursor while Save runs, given back on every way out.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

CSettingsDlg::CSettingsDlg() : CVelmoBaseDlg(IDD, nullptr)
{
    m_Tree.setParent(this);
    m_Tree.SetDlgCtrlID(IDC_TREE);
    m_Tree.show();
    m_Band.LoadPngResource(nullptr, kBandImage);
    m_hBandPattern = MakePatternBitmap(m_Band);
}

CSettingsDlg::~CSettingsDlg()
{
    Unregister();
    // Pages still there (a window never destroyed) go before the tree and the buttons.
    m_pages.clear();
    if (m_hBandPattern)
        DeleteObject(m_hBandPattern);
}

bool CSettingsDlg::Create() { return CreateModeless() != FALSE; }

CSettingsPageBase* CSettingsDlg::GetPage(int pageId) const
{
    const auto it = m_pages.find(pageId);
    return it == m_pages.end() ? nullptr : it->second.get();
}

BOOL CSettingsDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    CreatePages();
    BuildTree();
    SetTexts();
    LayoutControls();
    return TRUE;
}

void CSettingsDlg::CreatePages()
{
    const auto& makers = SettingsPageMakers();
    for (const SettingsPageInfo& info : SettingsPageTable()) {
        const SettingsPageMaker& maker = makers[static_cast<size_t>(info.id)];
        if (!maker)
            continue;
        std::unique_ptr<CSettingsPageBase> page;
        try {
            page = maker(*this, info, Tr(info.title));
        } catch (const std::bad_alloc&) {
            continue;
        }
        if (!page)
            continue;
        page->Create();
        m_pages[info.id] = std::move(page);
    }
}

void CSettingsDlg::BuildTree()
{
    for (CBtnEx* button : {&m_btnSave, &m_btnCancel}) {
        button->m_crText = kButtonText;
        button->m_crDisabledText = kButtonDisabledText;
        button->m_strFontFace = u"Arial";
    }
    const auto& pages = SettingsPageTable();
    for (const SettingsGroupInfo& group : SettingsGroupTable()) {
        HTREEITEM groupItem = m_Tree.InsertItem(TVI_ROOT, group.id, group.iconId);
        if (!groupItem)
            continue;
        for (int id = group.firstPage; id <= group.lastPage; ++id)
            m_Tree.InsertItem(groupItem, pages[static_cast<size_t>(id)].id, 0);
    }
    m_Tree.InsertItem(TVI_ROOT, CSettingsSelectorTreeCtrl::kSpacerId, 0);
    m_Tree.SelectItem(m_Tree.FindItem(0));
}

void CSettingsDlg::SetTexts()
{
    SetCaption(Tr(u"Settings"));
    m_btnSave.SetText(Tr(u"Save"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    const auto setText = [this](int id, const char16_t* text) {
        TVITEMW item;
        item.mask = TVIF_TEXT;
        item.hItem = m_Tree.FindItem(id);
        item.text = Tr(text);
        if (item.hItem)
            m_Tree.SetItem(item);
    };
    for (const SettingsGroupInfo& group : SettingsGroupTable())
        setText(group.id, group.text);
    for (const SettingsPageInfo& page : SettingsPageTable())
        setText(page.id, page.treeText);
    m_Tree.Invalidate();
}

void CSettingsDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    SetTexts();
    Invalidate();
}

RECT CSettingsDlg::BodyInWindow() const
{
    RECT b{};
    GetBodyRect(&b);
    const QMargins in = NonClientInsets();
    return RECT{b.left + in.left(), b.top + in.top(), b.right + in.left(), b.bottom + in.top()};
}

int CSettingsDlg::BandHeight() const { return m_Band.IsEmpty() ? 0 : m_Band.GetHeight(); }

void CSettingsDlg::LayoutControls()
{
    const RECT b = BodyInWindow();
    const int bandTop = b.bottom - BandHeight();
    const RECT cancel = m_btnCancel.GetRect(), save = m_btnSave.GetRect();
    const int cancelX = b.right - kButtonGap - RectWidth(cancel);
    m_btnCancel.MoveTo(cancelX, bandTop + (BandHeight() - RectHeight(cancel)) / 2);
    m_btnSave.MoveTo(cancelX - kButtonGap - RectWidth(save), bandTop + (BandHeight() - RectHeight(save)) / 2);
    m_Tree.setGeometry(b.left, b.top, kTreeWidth, bandTop - b.top);
    for (auto& [id, page] : m_pages)
        if (HasWindow(page.get()))
            page->setGeometry(b.left + kPageLeft, b.top, b.right - (b.left + kPageLeft), bandTop - b.top);
}

void CSettingsDlg::OnDraw(HDC dc)
{
    RECT b{};
    GetBodyRect(&b);
    CDCEx out(dc);
    out.FillSolidRect(kBody, b);
    const RECT band{b.left, b.bottom - BandHeight(), b.right, b.bottom};
    out.TilePattern(m_hBandPattern, band, POINT{band.left, band.top});
}

void CSettingsDlg::SelectPage(int pageId)
{
    if (HTREEITEM item = m_Tree.FindItem(pageId); item && m_Tree.GetParentItem(item))
        m_Tree.SelectItem(item);
}

void CSettingsDlg::SetSignedIn(bool signedIn)
{
    m_bSignedIn = signedIn;
    for (auto& [id, page] : m_pages) {
        if (!HasWindow(page.get()))
            continue;
        if (signedIn)
            page->OnSignedIn();
        else
            page->OnSignedOut();
    }
}

void CSettingsDlg::OnBlockedUsersChanged()
{
    if (auto* page = dynamic_cast<ISettingsBlockedUsersPage*>(GetPage(6)))
        page->ReloadBlockedUsers();
}

void CSettingsDlg::ForwardToVideoCallPage(bool showVideoAuto, bool acceptAnyCalls)
{
    if (auto* page = dynamic_cast<ISettingsVideoCallPage*>(GetPage(7)))
        page->SetPrivacyFlags(showVideoAuto, acceptAnyCalls);
}

void CSettingsDlg::ShowPageError(const std::u16string& text, CSettingsPageBase* /*page*/)
{
    if (m_bErrorShown)
        return;
    m_bErrorShown = true;
    QPointer<CSettingsDlg> alive(this);
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Settings"), text, false);
    box.DoModal();
    if (alive && !IsDestroyed())
        m_btnSave.setEnabled(true);
}

void CSettingsDlg::OnSave()
{
    m_nPendingSaves = 0;
    m_bKeepOpen = false;
    m_bErrorShown = false;
    QPointer<CSettingsDlg> alive(this);
    setEnabled(false);
    m_btnSave.setEnabled(false);
    WaitCursor wait;
    const auto stop = [&] {
        if (!alive || IsDestroyed())
            return;
        setEnabled(true);
        m_btnSave.setEnabled(true);
    };
    if (CSettingsPageBase* current = GetPage(m_nCurrentPage); HasWindow(current)) {
        if (!current->CanLeavePage())
            return stop();
        current->UpdateModifiedFlag();
    }
    // Every modified page must be valid before any page is written.
    for (auto& [id, page] : m_pages)
        if (HasWindow(page.get()) && page->IsModified() && !page->ValidateChanges())
            return stop();
    for (auto& [id, page] : m_pages) {
        if (!alive || IsDestroyed())
            return;
        if (HasWindow(page.get()) && page->IsModified())
            page->PageSaveChanges();
    }
    if (!alive || IsDestroyed())
        return;
    setEnabled(true);
    SetTimer(IDT_SAVE_WAIT, kSaveWaitMs);
    if (m_nPendingSaves == 0) {
        KillTimer(IDT_SAVE_WAIT);
        if (!m_bKeepOpen)
            PostMessage(WM_CLOSE, 0, 0);
    }
}

void CSettingsDlg::EndPageSave(bool failed)
{
    if (failed)
        m_bKeepOpen = true;
    if (m_nPendingSaves <= 0 || --m_nPendingSaves != 0)
        return;
    KillTimer(IDT_SAVE_WAIT);
    if (!m_bKeepOpen)
        PostMessage(WM_CLOSE, 0, 0);
}

LRESULT CSettingsDlg::OnTreeSelChanging(int previousPage)
{
    LogWrite(SETTINGS_LOG(LOG_INFO), u"CSettingsDlg::OnTreeSelectorItemChanging nPreviousItemID : %d", previousPage);
    CSettingsPageBase* page = GetPage(previousPage);
    if (!HasWindow(page))
        return 0;
    if (!page->CanLeavePage())
        return -1;
    page->UpdateModifiedFlag();
    return 0;
}

void CSettingsDlg::OnShowPage(int oldPage, int newPage)
{
    if (CSettingsPageBase* old = GetPage(oldPage); HasWindow(old))
        old->hide();
    CSettingsPageBase* page = GetPage(newPage);
    if (HasWindow(page)) {
        page->show();
        m_nCurrentPage = newPage;
    } else {
        m_nCurrentPage = -1;
    }
}

bool CSettingsDlg::PostEvent(HWND settings, CEvtBase* event)
{
    if (!event)
        return false;
    event->AddRefObj();
    std::shared_ptr<void> payload(event, [](void* p) { static_cast<CEvtBase*>(p)->ReleaseObj(); });
    return win::PostMessagePayload(settings, WM_SETTINGS_POSTED_EVENT, 0, std::move(payload)) != FALSE;
}

void CSettingsDlg::OnPostedEvent(WPARAM event)
{
    if (auto* handed = reinterpret_cast<CEvtBase*>(event)) {
        const CObjPtr<CEvtBase> hold(handed);
        handed->ReleaseObj();
        Notify(handed);
        return;
    }
    // Posted with PostEvent: the message's payload holds the reference.
    if (const std::shared_ptr<CEvtBase> posted = win::CurrentPayloadAs<CEvtBase>())
        Notify(posted.get());
}

void CSettingsDlg::OnDestroy()
{
    try {
        for (auto& [id, page] : m_pages)
            if (HasWindow(page.get()))
                page->DestroyWindow();
        m_pages.clear();
        const CObjPtr<CEvGEN_ModuleIsClosing> closing(new CEvGEN_ModuleIsClosing(kModuleId, this));
        Notify(closing.Get());
    } catch (...) {
        LogWrite(SETTINGS_LOG(LOG_ERROR), u"CSettingsWnd::OnDestroy()");
    }
}

LRESULT CSettingsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        if (CVelmoBaseDlg::WindowProc(message, wParam, lParam) == -1)
            return -1;
        resize(kClientWidth + 2 * m_nFrameWidth, kClientHeight + 5 + m_nFrameHeight);
        CentreInWorkArea();
        const bool made = m_btnSave.Create(u"Save", kButtonStrip, this, IDC_SAVE, 0, 0, WS_VISIBLE) &&
                          m_btnCancel.Create(u"Cancel", kButtonStrip, this, IDC_CANCEL, 0, 0, WS_VISIBLE);
        return made ? 0 : -1;
    }
    case WM_SIZE: {
        const LRESULT r = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        LayoutControls();
        return r;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDC_SAVE) {
            OnSave();
            return 0;
        }
        if (HIWORD(wParam) == 0 && (LOWORD(wParam) == IDC_CANCEL || LOWORD(wParam) == win::ui::IDCANCEL)) {
            PostMessage(WM_CLOSE, 0, 0);
            return 0;
        }
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == win::ui::IDOK)
            return 0;
        break;
    case WM_TIMER:
        if (wParam == IDT_SAVE_WAIT) {
            KillTimer(IDT_SAVE_WAIT);
            if (!m_bKeepOpen)
                PostMessage(WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_CLOSE:
        CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        if (!IsDestroyed())
            DestroyWindow();
        return 0;
    case WM_DESTROY: OnDestroy(); break;
    case WM_SETTINGS_CAN_LEAVE: return OnTreeSelChanging(static_cast<int>(static_cast<intptr_t>(wParam)));
    case WM_SETTINGS_SHOW_PAGE:
        OnShowPage(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
        return 0;
    case WM_SETTINGS_POSTED_EVENT: OnPostedEvent(wParam); return 0;
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}
