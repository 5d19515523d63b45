#include "guiutils/FileDialogEx.h"

#include "model/FolderDialogEx.h"
#include "platform/ui/FilePicker.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr const WCHAR* kSelectFilesGroup = u"Software\\Velmo\\Main\\SelectFiles";

// The desktop's folder picker as the model's seam.
class DesktopFolderPicker final : public IFolderPicker {
public:
    bool PickFolder(void* owner, const std::u16string& title, const std::u16string& initialFolder,
                    std::u16string& chosen) override
    {
        // The owner comes as the handle of the owning window, as the folder helpers pass it.
        return win::ui::GetFilePicker().PickFolder(static_cast<HWND>(owner), title, initialFolder, chosen);
    }
};

DesktopFolderPicker g_desktopFolderPicker;

bool IsFolder(const std::u16string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(win::ToNativePath(path), ec);
}

} // namespace

void RegisterDesktopFolderPicker(bool on) { SetFolderPicker(on ? &g_desktopFolderPicker : nullptr); }

CFileDialogEx::CFileDialogEx(std::u16string title, DWORD flags, std::u16string filter, win::ui::Window* parent,
                             std::u16string valueName, bool open)
    : m_Name(kNameBufferChars, u'\0'), m_strValueName(std::move(valueName)), m_strTitle(std::move(title)),
      m_strFilter(std::move(filter)), m_pParent(parent), m_dwFlags(flags), m_bOpen(open)
{
}

INT_PTR CFileDialogEx::DoModal()
{
    try {
        std::fill(m_Name.begin(), m_Name.end(), u'\0');
        m_strStartFolder = LoadFolder();
        if (!IsFolder(m_strStartFolder)) {
            WCHAR documents[260] = {};  // the room SHGetFolderPathW fills
            const HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, documents);
            if (FAILED(hr)) {
                LogWrite(LOG_SITE("guts", LOG_ERROR), u"SHGetFolderPath failed! 0x%X", static_cast<unsigned>(hr));
                m_strStartFolder.clear();
            } else {
                m_strStartFolder = documents;
            }
        }
        win::ui::FilePickRequest request;
        request.owner = m_pParent ? m_pParent->GetSafeHwnd() : nullptr;
        request.title = m_strTitle;
        request.folder = m_strStartFolder;
        request.filter = m_strFilter;
        request.open = m_bOpen;
        request.multiple = m_bOpen && (m_dwFlags & OFN_ALLOWMULTISELECT) != 0;
        if (!m_bOpen) {
            request.defaultName = m_strDefaultName;
            request.defaultExtension = m_strDefaultExtension;
        }
        m_nFilterIndex = 1;
        request.chosenFilter = &m_nFilterIndex;
        std::vector<std::u16string> chosen;
        if (!win::ui::GetFilePicker().PickFiles(request, chosen) || chosen.empty())
            return kIdCancel;
        if (!request.multiple)
            chosen.resize(1);
        if (!FillNameBuffer(chosen)) {
            LogWrite(LOG_SITE("guts", LOG_ERROR), u"CFileDialogEx::DoModal -> the choice does not fit the name buffer");
            std::fill(m_Name.begin(), m_Name.end(), u'\0');
            return kIdCancel;
        }
        OnFileNameOK();
        return kIdOk;
    } catch (const std::exception&) {
        LogWrite(LOG_SITE("guts", LOG_EXCEPTION), u"Exception in %s", u"CFileDialogEx::DoModal");
    } catch (...) {
        LogWrite(LOG_SITE("guts", LOG_EXCEPTION), u"Unknown exception in %s", u"CFileDialogEx::DoModal");
    }
    return kIdCancel;
}

bool CFileDialogEx::FillNameBuffer(const std::vector<std::u16string>& paths)
{
    std::u16string text;
    if (paths.size() == 1) {
        text = paths[0];
    } else {
        // All from one folder, as the pickers give them; the folder first, then the names.
        const std::u16string folder = win::PathFolder(paths[0]);
        text = folder;
        for (const std::u16string& path : paths) {
            if (win::PathFolder(path) != folder)
                return false;
            text += u'\0';
            text += path.substr(folder.size() + (folder.size() > 1 ? 1 : 0));
        }
    }
    text += u'\0';
    if (text.size() + 1 > m_Name.size())
        return false;
    std::copy(text.begin(), text.end(), m_Name.begin());
    m_Name[text.size()] = u'\0';
    return true;
}

bool CFileDialogEx::IsMultiple() const
{
    const size_t first = std::u16string_view(m_Name.data()).size();
    return first + 1 < m_Name.size() && m_Name[first + 1] != u'\0';
}

std::u16string CFileDialogEx::GetFolderPath() const
{
    if (!m_Name[0])
        return {};
    return IsMultiple() ? std::u16string(m_Name.data()) : win::PathFolder(m_Name.data());
}

std::u16string CFileDialogEx::GetNextFileName(POSITION& pos) const
{
    if (!pos)
        return {};
    if (!IsMultiple()) {
        const std::u16string path(pos);
        pos = nullptr;
        const size_t slash = path.find_last_of(u'/');
        return slash == std::u16string::npos ? path : path.substr(slash + 1);
    }
    if (pos == m_Name.data())
        pos += std::u16string_view(pos).size() + 1;  // past the folder
    const std::u16string name(pos);
    pos += name.size() + 1;
    if (!*pos)
        pos = nullptr;
    return name;
}

std::vector<std::u16string> CFileDialogEx::GetPathNames() const
{
    std::vector<std::u16string> paths;
    std::u16string folder = GetFolderPath();
    if (!folder.empty() && folder.back() != u'/')
        folder += u'/';
    for (POSITION pos = GetStartPosition(); pos;)
        paths.push_back(folder + GetNextFileName(pos));
    return paths;
}

std::u16string CFileDialogEx::LoadFolder() const
{
    std::u16string folder;
    if (m_strValueName.empty())
        return folder;
    CRegSettings settings;
    if (settings.OpenPath(kSelectFilesGroup, false))
        settings.ReadString(m_strValueName.c_str(), folder, u"");
    return folder;
}

void CFileDialogEx::SaveFolder(const std::u16string& folder) const
{
    if (m_strValueName.empty())
        return;
    CRegSettings settings;
    if (settings.OpenPath(kSelectFilesGroup, true))
        settings.WriteString(m_strValueName.c_str(), folder);
}

bool CFileDialogEx::OnFileNameOK()
{
    const std::u16string folder = GetFolderPath();
    SaveFolder(win::PathIsNetworkPath(folder) ? std::u16string() : folder);
    return true;
}
