// The main window's display pictures (chosen from a file, taken elsewhere, a contact's custom picture
// dropped), the own id copied to the clipboard and received file offers turned into pop-ups.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "guiutils/FileDialogEx.h"
#include "history/ClipboardText.h"
#include "im/JabberCtxVelmo.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "runtime/ErrContext.h"
#include "runtime/Log.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"
#include "services/Dialogs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

using i18n::MsgCatalog;

// Every display picture that enters the client has this size.
constexpr int kPictureWidth = 264, kPictureHeight = 216;
// The pop-up kind of a received file offer.
constexpr DWORD kPopupKindFiles = 2;

constexpr char16_t kPictureFilter[] =
    u"All Pictures Files|*.JPG;*.JPEG;*.JPE;*.BMP;*.PNG;*.GIF|JPEG Files (*.JPG;*.JPEG;*.JPE)|*.JPG;*.JPEG;*.JPE|"
    u"Bitmap Files (*.BMP)|*.BMP|PNG Files (*.PNG)|*.PNG|GIF Files (*.GIF)|*.GIF||";

// The chosen file mapped read-only for as long as it is decoded.
class MappedFile {
public:
    explicit MappedFile(const std::u16string& path)
    {
        m_fd = ::open(win::Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
            return;
        void* view = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (view == MAP_FAILED)
            return;
        m_data = static_cast<const BYTE*>(view);
        m_size = static_cast<size_t>(info.st_size);
    }
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<BYTE*>(m_data), m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const BYTE* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    int m_fd = -1;
    const BYTE* m_data = nullptr;
    size_t m_size = 0;
};

// A contact's picture, JPEG-encoded, as its custom cache file.
void SaveCustomPicture(CGUIUser& contact)
{
    ComPtr<SYSUtils::IStreamBufSolid> jpeg;
    contact.SavePictureAsJpeg(jpeg, "");
    SYSUtils::BufferSpan span;
    jpeg->GetBuffer(span);
    contact.SaveCachedPicture(u"", span.buffer.Data(), jpeg->GetSize(), false);
}

} // namespace

bool CVelmoDlg::BrowseForPicture(BitmapCore& picture, win::ui::Window* parent)
{
    SYSUtils::CErrContextGuard context(u"BrowseForPicture");
    CFileDialogEx dialog(MsgCatalog::GetText(u"Browse for picture"),
                         OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER, kPictureFilter, parent,
                         u"My Display Picture Directory");
    if (dialog.DoModal() != CFileDialogEx::kIdOk) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"<<===== BrowseForPicture failed with code : 0x%x", GetLastError());
        return false;
    }
    const std::vector<std::u16string> paths = dialog.GetPathNames();
    if (paths.empty())
        SYSUtils::RaiseHResult(E_FAIL);
    const MappedFile file(paths.front());
    BitmapCore decoded;
    if (!file.Data() || !decoded.LoadFromImageBytes(file.Data(), file.Size()))
        SYSUtils::RaiseHResult(E_FAIL);
    decoded.Resize(kPictureWidth, kPictureHeight);
    picture = std::move(decoded);
    return true;
}

void CVelmoDlg::ChangePictureFromFile(CGUIUser* contact, win::ui::Window* parent)
{
    const CObjPtr<CGUIUser> keep(contact);
    try {
        BitmapCore picture;
        if (!BrowseForPicture(picture, parent ? parent : this))
            return;
        const CObjPtr<CGUIUser> target = contact ? CObjPtr<CGUIUser>(contact) : GetSignedInUser();
        if (contact)
            contact->m_bCustomPicture = 1;
        target->m_Picture = std::move(picture);
        target->NotifyChanged(USER_CHANGE_PHOTO);
        if (!contact) {
            if (m_pJabberCtx)
                m_pJabberCtx->SaveSelfPic();
        } else {
            SaveCustomPicture(*contact);
        }
    } catch (const std::exception&) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, MsgCatalog::GetText(u"Velmo"),
                           MsgCatalog::GetText(u"The image could not be opened."), false);
        box.DoModal();
    }
}

void CVelmoDlg::SetContactPicture(CGUIUser* contact, BitmapCore& picture)
{
    if (!contact)
        return;
    const CObjPtr<CGUIUser> keep(contact);
    try {
        const bool own = contact->GetJid() == GetSignedInUser()->GetJid();
        const CObjPtr<CGUIUser> target = own ? GetSignedInUser() : CObjPtr<CGUIUser>(contact);
        target->m_Picture = std::move(picture);
        if (!target->m_Picture.IsEmpty())
            target->m_Picture.Resize(kPictureWidth, kPictureHeight);
        target->NotifyChanged(USER_CHANGE_PHOTO);
        if (own) {
            if (m_pJabberCtx)
                m_pJabberCtx->SaveSelfPic();
        } else {
            SaveCustomPicture(*target);
        }
    } catch (const std::exception& e) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::SetContactPicture() - %s", win::Utf8ToUtf16(e.what()).c_str());
    }
}

void CVelmoDlg::SetOwnPicture(BitmapCore& picture)
{
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    me->m_Picture = std::move(picture);
    if (!me->m_Picture.IsEmpty())
        me->m_Picture.Resize(kPictureWidth, kPictureHeight);
    if (m_pJabberCtx)
        m_pJabberCtx->SaveSelfPic();
}

void CVelmoDlg::OnWebcamPicture(BitmapCore& picture)
{
    BitmapCore taken = std::move(picture);
    if (taken.IsEmpty())
        return;
    taken.Resize(kPictureWidth, kPictureHeight);
    Modules().Prune();
    if (CModuleEditMyCard* editor = Modules().editMyCard.object)
        editor->SetPicture(taken);
}

void CVelmoDlg::RestoreContactPicture(CGUIUser* contact)
{
    if (contact && contact->m_bCustomPicture)
        contact->RemoveCustomPicture(false);
}

void CVelmoDlg::OnCopyMyId()
{
    CopyTextToClipboard(GetSignedInUser()->GetUserName(), GetSafeHwnd());
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, MsgCatalog::GetText(u"Velmo"),
                       MsgCatalog::GetText(u"Your Velmo ID was copied to the clipboard."), false);
    box.DoModal();
}

void CVelmoDlg::HandleReceivedFiles(const std::u16string& text, CGUIUsers* sender, bool delayed)
{
    const CObjPtr<CGUIUsers> keep(sender);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::HandleReceivedFiles() - receiving xml : %s", text.c_str());
    hist::CFilesMgr* files = hist::GetFilesMgr();
    hist::CFilesMgrEntry* entry = nullptr;
    // The offer is the XMPP sender's, whoever it names itself.
    const CObjPtr<CGUIUser> offerer = sender && sender->GetCount() ? sender->GetAt(0) : CObjPtr<CGUIUser>();
    const std::u16string from = offerer ? offerer->GetJid() : std::u16string();
    if (!files || !files->AddNew(text, from, &entry) || !entry)
        return;
    // An offer the server kept while the user was away is only recorded.
    if (!delayed)
        ShowModule(MODULE_POP_DLG, sender, entry->m_sId, nullptr, kPopupKindFiles, u"", 0);
}
