// The picture operations of a contact: the two cache files, the refresh that downloads a new picture
// and the JPEG form of the own picture.
#include "model/ContactPictures.h"
#include "model/GUIUser.h"
#include "model/GlobalParams.h"
#include "model/PicTransfer.h"
#include "model/SignedInUser.h"
#include "model/StreamCore.h"
#include "model/UserDataFile.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"
#include "services/Downloads.h"
#include "services/MainDlg.h"

namespace {

// The last space-separated word of a picture text: the picture id itself.
std::u16string LastWord(std::u16string_view text)
{
    const std::u16string trimmed = contact_text::Trim(text);
    const size_t space = trimmed.find_last_of(u' ');
    return space == std::u16string::npos ? trimmed : trimmed.substr(space + 1);
}

// Reads and decodes one cache file; false leaves `picture` empty.
bool LoadPictureFile(const std::u16string& userName, bool custom, BitmapCore& picture, std::u16string* idOut)
{
    if (!IsUserFileIdAllowed(userName))
        return false;
    CUserDataFile file(custom ? kCustomPicFileSuffix : kPicFileSuffix, custom);
    HANDLE h = INVALID_HANDLE_VALUE;
    file.Open(userName, h, true);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = false;
    try {
        CFileMappingRO map;
        map.Open(h);
        const BYTE* image = nullptr;
        size_t imageSize = 0;
        std::u16string id;
        if (SplitPictureCacheFile(map.Data(), static_cast<size_t>(map.Size()), !custom, &id, &image, &imageSize) &&
            DecodePictureBytes(image, imageSize, picture)) {
            if (idOut)
                *idOut = std::move(id);
            ok = true;
        }
    } catch (const SYSUtils::SYSUtilsException&) {
        ok = false;
    }
    CloseHandle(h);
    if (!ok)
        picture.Destroy();
    return ok;
}

} // namespace

void CGUIUser::LoadCachedPicture(const std::u16string& userName, BitmapCore& picture, bool& custom, bool large,
                                 std::u16string* idOut, bool keepSize)
{
    picture.Destroy();
    if (userName == GetSignedInUserName())
        custom = false;
    try {
        bool loaded = custom && LoadPictureFile(userName, true, picture, nullptr);
        if (!loaded) {
            custom = false;
            loaded = LoadPictureFile(userName, false, picture, idOut);
        }
        if (loaded && !keepSize) {
            if (!(large ? picture.Resize(kLargePictureWidth, kLargePictureHeight)
                        : picture.Resize(kPictureWidth, kPictureHeight)))
                picture.Destroy();
        }
    } catch (const SYSUtils::SYSUtilsException&) {
        picture.Destroy();
    }
}

void CGUIUser::RefreshPicture(bool download, bool preferCustom, bool keepSize)
{
    const std::u16string userName = GetUserName();
    m_sPictureId = contact_text::Trim(m_sPictureId);
    if (m_sPictureId.empty()) {
        if (IsSignedInUser()) {
            if (IMainDlgHost* host = GetMainDlgHost())
                host->FetchSocialNetworkPicture();
        }
        m_sPictureId = u"/ ";
        m_sPictureId += kNoPictureId;
    }
    std::u16string want = LastWord(m_sPictureId);

    bool loaded = false;
    if (!m_Picture.IsEmpty()) {
        loaded = true;
    } else {
        bool custom = preferCustom;
        std::u16string loadedId;
        LoadCachedPicture(userName, m_Picture, custom, false, &loadedId, keepSize);
        m_sCachedPictureId = LastWord(loadedId);
        if (!m_Picture.IsEmpty()) {
            m_bCustomPicture = custom ? 1 : 0;
            NotifyChanged(USER_CHANGE_PHOTO);
            if (contact_text::EqualsNoCase(want, kNoPictureId)) {
                want = m_sCachedPictureId;
                m_sPictureId = loadedId;
            }
            loaded = true;
        } else if (contact_text::EqualsNoCase(want, kNoPictureId)) {
            m_sCachedPictureId = kNoPictureId;
            loaded = true;
        }
    }

    if (!download)
        return;
    if (loaded && (m_bCustomPicture || contact_text::EqualsNoCase(want, m_sCachedPictureId)))
        return;
    if (!IsUserFileIdAllowed(userName) || IsPictureDownloadRunning(userName, want))
        return;
    const std::u16string store = CGlobalParams::GetInstance()->GetPictureStoreUrl();
    const std::string url = win::Utf16ToUtf8(store) + "/" + win::Utf16ToUtf8(userName) + ".jpeg";
    ComPtr<CPicDLoad> dl(new CPicDLoad(this));
    dl->SetPictureIds(m_sPictureId, want);
    dl->SetUrl(url);
    dl->AddToActiveList();
    m_bPictureDownloading = 1;
    dl->StartDLoad();
}

void CGUIUser::SaveCachedPicture(const std::u16string& pictureId, const BYTE* image, size_t size, bool keepSize)
{
    m_bPictureDownloading = 0;
    const std::u16string userName = GetUserName();
    if (!pictureId.empty()) {
        const std::vector<BYTE> header = MakePictureCacheHeader(pictureId);
        CUserDataFile file(kPicFileSuffix, false);
        file.Replace(userName, {{header.data(), header.size()}, {image, size}});
        m_sPictureId = contact_text::Trim(pictureId);
    } else {
        CUserDataFile file(kCustomPicFileSuffix, true);
        file.Replace(userName, {{image, size}});
    }
    m_Picture.Destroy();
    RefreshPicture(false, true, keepSize);
}

void CGUIUser::RemoveCustomPicture(bool download)
{
    if (!m_bCustomPicture)
        return;
    m_bCustomPicture = 0;
    m_Picture.Destroy();
    const std::u16string userName = GetUserName();
    if (IsUserFileIdAllowed(userName)) {
        CUserDataFile file(kCustomPicFileSuffix, true);
        file.Delete(userName);
    }
    RefreshPicture(download, false, false);
}

void CGUIUser::SavePictureAsJpeg(ComPtr<SYSUtils::IStreamBufSolid>& out, const std::string& comment)
{
    if (m_Picture.IsEmpty())
        SYSUtils::RaiseHResult(E_FAIL);
    const std::vector<BYTE> jpeg = EncodeJpegWithComment(m_Picture.GetImage(), 90, comment);
    ComPtr<SYSUtils::IStreamBufSolid> buffer;
    SYSUtils::NewStreamBufSolid(&buffer);
    ComPtr<IStream> sink = CStreamCore::Create(buffer.Get());
    ULONG written = 0;
    const HRESULT hr = sink->Write(jpeg.data(), static_cast<ULONG>(jpeg.size()), &written);
    if (FAILED(hr) || written != jpeg.size() || FAILED(sink->Commit(0)))
        SYSUtils::RaiseHResult(E_FAIL);
    out = buffer;
}
