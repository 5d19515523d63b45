// The picture operations of a contact: the two cache files, the refresh that downloads a new picture
// and the JPEG form of the own picture; and the reader of many contacts' cache files off the GUI thread.
#include "model/CachedPictureReader.h"
#include "model/ContactPictures.h"
#include "model/GUIUser.h"
#include "model/GlobalParams.h"
#include "model/PicTransfer.h"
#include "model/SignedInUser.h"
#include "model/StreamCore.h"
#include "model/UserDataFile.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtilsException.h"
#include "services/Downloads.h"
#include "services/GuiTaskQueue.h"
#include "services/MainDlg.h"
#include "services/TaskGui.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>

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

namespace {

// The wanted picture id of a contact: its card's picture id trimmed, "no picture" when it has none.
std::u16string WantedPictureId(CGUIUser& user)
{
    user.m_sPictureId = contact_text::Trim(user.m_sPictureId);
    if (user.m_sPictureId.empty()) {
        if (user.IsSignedInUser()) {
            if (IMainDlgHost* host = GetMainDlgHost())
                host->FetchSocialNetworkPicture();
        }
        user.m_sPictureId = u"/ ";
        user.m_sPictureId += kNoPictureId;
    }
    return LastWord(user.m_sPictureId);
}

} // namespace

// After a cache read into m_Picture: the ids and flags that read gives; true when the cache answers
// for `want` (a picture, or "no picture" wanted).
bool CGUIUser::TakeLoadedPicture(bool custom, const std::u16string& loadedId, std::u16string& want)
{
    m_sCachedPictureId = LastWord(loadedId);
    if (!m_Picture.IsEmpty()) {
        m_bCustomPicture = custom ? 1 : 0;
        NotifyChanged(USER_CHANGE_PHOTO);
        if (contact_text::EqualsNoCase(want, kNoPictureId)) {
            want = m_sCachedPictureId;
            m_sPictureId = loadedId;
        }
        return true;
    }
    if (contact_text::EqualsNoCase(want, kNoPictureId)) {
        m_sCachedPictureId = kNoPictureId;
        return true;
    }
    return false;
}

void CGUIUser::TakeCachedPicture(const QImage& image, bool custom, const std::u16string& loadedId)
{
    std::u16string want = WantedPictureId(*this);
    if (!m_Picture.IsEmpty())
        return;
    try {
        if (!image.isNull() && m_Picture.CreateFromImage(image) && !m_Picture.Resize(kPictureWidth, kPictureHeight))
            m_Picture.Destroy();
    } catch (const SYSUtils::SYSUtilsException&) {
        m_Picture.Destroy();
    }
    if (m_Picture.IsEmpty())
        custom = false;
    TakeLoadedPicture(custom, custom ? std::u16string() : loadedId, want);
}

void CGUIUser::RefreshPicture(bool download, bool preferCustom, bool keepSize)
{
    const std::u16string userName = GetUserName();
    std::u16string want = WantedPictureId(*this);

    bool loaded = false;
    if (!m_Picture.IsEmpty()) {
        loaded = true;
    } else {
        bool custom = preferCustom;
        std::u16string loadedId;
        LoadCachedPicture(userName, m_Picture, custom, false, &loadedId, keepSize);
        loaded = TakeLoadedPicture(custom, loadedId, want);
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

// ---- the reader of many contacts' cached pictures ----

namespace {

// One contact's files: the custom picture (empty when not to be read) and "_Pic.bin", each with
// the older name it may still carry (empty when none applies).
struct PictureJob {
    uint64_t id = 0;
    std::string custom, legacyCustom, plain, legacyPlain;
};

struct PictureRead {
    uint64_t id = 0;
    QImage image;
    bool custom = false;
    std::u16string loadedId;
};

// A file of the older name becomes the current one, as CUserDataFile::Open does.
void TakeLegacyFile(const std::string& legacy, const std::string& path)
{
    if (legacy.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(legacy, ec))
        return;
    fs::rename(legacy, path, ec);
    if (ec && fs::copy_file(legacy, path, fs::copy_options::overwrite_existing, ec))
        fs::remove(legacy, ec);
}

bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One cache file read and decoded: the picture and, with the header, its picture text.
bool ReadPicture(const std::string& legacy, const std::string& path, bool withHeader, QImage& image,
                 std::u16string* id)
{
    if (path.empty())
        return false;
    TakeLegacyFile(legacy, path);
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    const BYTE* data = nullptr;
    size_t size = 0;
    std::u16string text;
    if (!SplitPictureCacheFile(bytes.data(), bytes.size(), withHeader, &text, &data, &size) ||
        !DecodePictureImage(data, size, image))
        return false;
    if (id)
        *id = std::move(text);
    return true;
}

PictureRead ReadPictureJob(const PictureJob& job)
{
    PictureRead r;
    r.id = job.id;
    if (ReadPicture(job.legacyCustom, job.custom, false, r.image, nullptr)) {
        r.custom = true;
        return r;
    }
    ReadPicture(job.legacyPlain, job.plain, true, r.image, &r.loadedId);
    return r;
}

// The file's current and older path of `id` in the folder of `file`, as CUserDataFile::Open takes them.
void PathsOf(CUserDataFile& file, const std::u16string& id, const std::u16string& domain, std::string& path,
             std::string& legacy)
{
    path = win::Utf16ToUtf8(file.GetPath(id));
    const std::u16string legacyId = id + u"@" + domain;
    legacy = !domain.empty() && IsUserFileIdAllowed(legacyId) ? win::Utf16ToUtf8(file.GetPath(legacyId)) : std::string();
}

} // namespace

struct CCachedPictureReader::State {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<PictureJob> jobs;
    std::vector<PictureRead> done;
    bool stop = false;
    bool handOverPosted = false;
    bool reading = false;
    // GUI thread only: the contacts waiting for their pictures.
    std::map<uint64_t, CObjPtr<CGUIUser>> waiting;
    uint64_t nextId = 0;
};

namespace {

class CTaskGui_HandOverPictures : public CTaskGui {
public:
    explicit CTaskGui_HandOverPictures(std::function<void()> run) : m_run(std::move(run)) {}
    void Execute() override { m_run(); }

private:
    std::function<void()> m_run;
};

} // namespace

CCachedPictureReader::~CCachedPictureReader()
{
    if (!m_state)
        return;
    {
        std::lock_guard g(m_state->lock);
        m_state->stop = true;
        m_state->jobs.clear();
    }
    m_state->wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_state->waiting.clear();
}

void CCachedPictureReader::Read(const std::vector<CObjPtr<CGUIUser>>& contacts)
{
    if (!m_state)
        m_state = std::make_shared<State>();
    const std::u16string self = GetSignedInUserName();
    const std::u16string domain = CSettingsReg::CConn::LoadJabberDomain();
    CUserDataFile custom(kCustomPicFileSuffix, true), plain(kPicFileSuffix, false);
    std::vector<PictureJob> jobs;
    for (const CObjPtr<CGUIUser>& c : contacts) {
        if (!c || !c->m_Picture.IsEmpty())
            continue;
        const std::u16string name = c->GetUserName();
        PictureJob job;
        job.id = ++m_state->nextId;
        if (IsUserFileIdAllowed(name)) {
            try {
                if (name != self)
                    PathsOf(custom, name, domain, job.custom, job.legacyCustom);
                PathsOf(plain, name, domain, job.plain, job.legacyPlain);
            } catch (const SYSUtils::SYSUtilsException&) {
                job.custom.clear();
                job.plain.clear();
            }
        }
        m_state->waiting[job.id] = c;
        jobs.push_back(std::move(job));
    }
    if (jobs.empty())
        return;
    {
        std::lock_guard g(m_state->lock);
        for (PictureJob& j : jobs)
            m_state->jobs.push_back(std::move(j));
    }
    m_state->wake.notify_all();
    if (!m_thread.joinable())
        m_thread = std::thread(Run, m_state);
}

bool CCachedPictureReader::Busy() const { return m_state && !m_state->waiting.empty(); }

void CCachedPictureReader::Run(std::shared_ptr<State> state)
{
    std::unique_lock g(state->lock);
    for (;;) {
        state->wake.wait(g, [&] { return state->stop || !state->jobs.empty(); });
        if (state->stop)
            return;
        const PictureJob job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->reading = true;
        g.unlock();
        PictureRead r = ReadPictureJob(job);
        g.lock();
        state->reading = false;
        state->done.push_back(std::move(r));
        // A slice is handed over when it is full or nothing more waits to be read.
        if (!state->handOverPosted && (state->done.size() >= kSliceContacts || state->jobs.empty())) {
            state->handOverPosted = true;
            ComPtr<CTaskGui> task(new CTaskGui_HandOverPictures([state] { HandOver(state); }));
            PostGuiTask(task.Get());
        }
    }
}

void CCachedPictureReader::HandOver(const std::shared_ptr<State>& state)
{
    std::vector<PictureRead> slice;
    {
        std::lock_guard g(state->lock);
        if (state->stop)
            return;
        const size_t n = std::min(state->done.size(), kSliceContacts);
        slice.assign(std::make_move_iterator(state->done.begin()), std::make_move_iterator(state->done.begin() + n));
        state->done.erase(state->done.begin(), state->done.begin() + n);
        // What is left (or read meanwhile) goes in the next task.
        state->handOverPosted = !state->done.empty() && (state->done.size() >= kSliceContacts ||
                                                         (state->jobs.empty() && !state->reading));
        if (state->handOverPosted) {
            ComPtr<CTaskGui> task(new CTaskGui_HandOverPictures([state] { HandOver(state); }));
            PostGuiTask(task.Get());
        }
    }
    for (PictureRead& r : slice) {
        const auto at = state->waiting.find(r.id);
        if (at == state->waiting.end())
            continue;
        const CObjPtr<CGUIUser> contact = at->second;
        state->waiting.erase(at);
        contact->TakeCachedPicture(r.image, r.custom, r.loadedId);
    }
}
