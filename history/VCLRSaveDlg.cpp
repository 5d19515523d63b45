#include "history/VCLRSaveDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/FileDialogEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/FlvReader.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCLRMgr.h"
#include "platform/threads/File.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "platform/ui/Screen.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "recording/AVDataContainers.h"
#include "recording/AviWriter.h"
#include "recording/SaveAs.h"
#include "runtime/Log.h"
#include "runtime/SysUtilsException.h"
#include "runtime/WorkerThread.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <QFile>

#include <algorithm>

using SYSUtils::IStreamSeq;

// The player files live in a static library: initialised by name so that the linker keeps them.
static void InitPlayerFiles() { Q_INIT_RESOURCE(history_player); }

namespace {

const LogSite* SaveFailedSite()
{
    static const LogSite site{LogTag("hist"), u"VCLRMngmtDlg", 1602, LOG_ERROR};
    return &site;
}

using i18n::Tr;

// The player files of the page: name and resource.
struct PlayerFile {
    const char16_t* name;
    UINT resource;
};
constexpr PlayerFile kPlayerFiles[] = {{u"jwplayer.js", 9746}, {u"player.swf", 9747}, {u"beelden.zip", 9745}};

std::u16string AfterLastSlash(const std::u16string& path)
{
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Ends the dialog's modal loop from a GUI task.
class CTaskGui_VclrSave : public CTaskGui {
public:
    explicit CTaskGui_VclrSave(CVCLRSaveDlg* dlg) : m_pDlg(dlg) {}

protected:
    CVCLRSaveDlg* m_pDlg;
};

class CTaskGui_VclrSave_Progress final : public CTaskGui_VclrSave {
public:
    CTaskGui_VclrSave_Progress(CVCLRSaveDlg* dlg, DWORD percent) : CTaskGui_VclrSave(dlg), m_nPercent(percent) {}
    void Execute() override { m_pDlg->OnProgress(m_nPercent); }

private:
    const DWORD m_nPercent;
};

class CTaskGui_VclrSave_Finish final : public CTaskGui_VclrSave {
public:
    CTaskGui_VclrSave_Finish(CVCLRSaveDlg* dlg, SYSUtils::IErrorInfoEx* error) : CTaskGui_VclrSave(dlg), m_error(error)
    {
    }
    void Execute() override { m_pDlg->OnFinish(m_error.Get()); }

private:
    ComPtr<SYSUtils::IErrorInfoEx> m_error;
};

} // namespace

// ---- the picker ----------------------------------------------------------------------------------

std::u16string RecordingSaveAsFilter(bool withoutVideo)
{
    return u"Avi Files (" + std::u16string(withoutVideo ? u"" : u"Video: DivX, ") +
           u"Audio: MP3) (*.avi)|*.avi|Flash Files(*.flv)|*.flv|Html Files (*.htm)|*.htm||";
}

std::u16string RecordingSaveAsName(const std::u16string& source)
{
    std::u16string name = AfterLastSlash(source);
    if (const size_t dot = name.rfind(u'.'); dot != std::u16string::npos)
        name.resize(dot);
    if (name.size() >= 260)
        name.resize(259);
    return name;
}

int ChooseSaveAsTarget(const std::u16string& source, win::ui::Window* parent, bool withoutVideo,
                       std::u16string& target, int& filterIndex)
{
    CFileDialogEx picker(Tr(u"Save As"), OFN_OVERWRITEPROMPT | OFN_EXPLORER, RecordingSaveAsFilter(withoutVideo),
                         parent, u"Select Files Directory", false);
    picker.SetSaveDefaults(u"avi", RecordingSaveAsName(source));
    const int result = static_cast<int>(picker.DoModal());
    if (result != IDOK)
        return result;
    const std::vector<std::u16string> paths = picker.GetPathNames();
    if (paths.empty())
        return IDCANCEL;
    target = paths.front();
    filterIndex = picker.GetFilterIndex();
    return IDOK;
}

// ---- the page ------------------------------------------------------------------------------------

std::vector<BYTE> LoadRcData(UINT id)
{
    static const bool initialised = (InitPlayerFiles(), true);
    (void)initialised;
    QFile file(QStringLiteral(":/rcdata/%1").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        SYSUtils::RaiseHResult(HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND));
    const QByteArray bytes = file.readAll();
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

std::u16string HtmlExportRelativeFolder(const std::u16string& name)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (char16_t c : name) {
        const bool escape = c < 0x20 || c == 0x7F || c == u'%' || c == u'#' || c == u'?' || c == u'"' || c == u'\'' ||
                            c == u'<' || c == u'>' || c == u'&' || c == u'\\';
        if (escape) {
            out += u'%';
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + u"_files/";
}

std::string HtmlExportPage(const std::u16string& relativeFolder)
{
    const std::string r = win::Utf16ToUtf8(relativeFolder);
    const std::string lines[] = {
        "<html>",
        "<script type=\"text/javascript\" src=\"" + r + "jwplayer.js\"></script>",
        "<body>",
        "<div id=\"container\"></div>",
        "<script type=\"text/javascript\">",
        "jwplayer(\"container\").setup(",
        "{ \tflashplayer: \"" + r + "player.swf\",",
        "\tfile: \"" + r + "movie.flv\", ",
        "\tskin: \"" + r + "beelden.zip\",",
        "\tautostart: true,",
        "\tallowfullscreen:true,",
        "\tvolume: 80,",
        "\twidth: 500,",
        "\theight: 360",
        "});",
        "</script>",
        "</body>",
        "</html>",
    };
    std::string page;
    for (const std::string& line : lines) {
        if (!page.empty())
            page += '\n';
        page += line;
    }
    return page;
}

SYSUtils::IStreamSeq* CHtmlExportFiles::Add(const std::u16string& path)
{
    File file{path, {}};
    WEBUtils::IStreamFileAutoDelete::Create(path + u".part", &file.stream, true,
                                            WEBUtils::IStreamFileAutoDelete::CreateMode::Replace);
    m_files.push_back(std::move(file));
    return m_files.back().stream.Get();
}

void CHtmlExportFiles::Commit()
{
    for (File& file : m_files) {
        const std::u16string written = file.stream->GetPath();
        file.stream->Close();
        if (!MoveFileExW(written.c_str(), file.path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD error = GetLastError();
            DeleteFileW(written.c_str());
            SYSUtils::RaiseHResult(HRESULT_FROM_WIN32(error));
        }
    }
    m_files.clear();
}

SYSUtils::IStreamSeq* WriteHtmlExport(const std::u16string& pagePath, IStreamSeq* page, CHtmlExportFiles& files)
{
    const size_t dot = pagePath.rfind(u'.');
    if (dot == std::u16string::npos)
        SYSUtils::RaiseHResult(E_FAIL);
    const std::u16string base = pagePath.substr(0, dot);
    const std::u16string name = AfterLastSlash(base);
    const std::u16string folder = base + u"_files/";
    const int made = SHCreateDirectoryExW(nullptr, (base + u"_files").c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS)
        SYSUtils::RaiseHResult(HRESULT_FROM_WIN32(static_cast<DWORD>(made)));
    for (const PlayerFile& f : kPlayerFiles) {
        const std::vector<BYTE> bytes = LoadRcData(f.resource);
        IStreamSeq* out = files.Add(folder + f.name);
        if (!bytes.empty())
            out->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    IStreamSeq* movie = files.Add(folder + u"movie.flv");
    const std::string text = HtmlExportPage(HtmlExportRelativeFolder(name));
    page->Write(text.data(), static_cast<DWORD>(text.size()));
    return movie;
}

// ---- the task ------------------------------------------------------------------------------------

CVCLRSaveDlg::CTaskEx_VclrSave::CTaskEx_VclrSave(CVCLRSaveDlg* dlg, std::u16string source, std::u16string target,
                                                 int kind, Clock clock)
    : m_pDlg(dlg), m_nKind(kind), m_sSource(std::move(source)), m_sTarget(std::move(target)), m_clock(std::move(clock))
{
    m_owner = new CUIMarshal(GUID_NULL);
}

uint64_t CVCLRSaveDlg::CTaskEx_VclrSave::Now() const { return m_clock ? m_clock() : GetTickCount64(); }

void CVCLRSaveDlg::CTaskEx_VclrSave::Cancel()
{
    m_bCancel.store(1);
    m_owner->Kill();
}

void CVCLRSaveDlg::CTaskEx_VclrSave::ReportProgress()
{
    if (IsCancelled())
        SYSUtils::RaiseHResult(E_ABORT);
    const uint64_t now = Now();
    if (now - m_nLastPost > kProgressPostMs) {
        ComPtr<CTaskGui> task(new CTaskGui_VclrSave_Progress(m_pDlg, m_nPercent.load()));
        m_owner->PostGuiTask(task);
        m_nLastPost = now;
    }
}

void CVCLRSaveDlg::CTaskEx_VclrSave::CopyWithProgress(HANDLE source, IStreamSeq* target)
{
    LONGLONG size = 0;
    if (!GetFileSizeEx(source, &size) || size < 0)
        size = 0;
    std::vector<BYTE> block(kBlock);
    uint64_t copied = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(source, block.data(), kBlock, &read, nullptr))
            SYSUtils::RaiseLastError();
        if (read == 0)
            break;
        target->Write(block.data(), read);
        copied += read;
        m_nPercent = static_cast<DWORD>(std::min<uint64_t>(copied * 100 / (static_cast<uint64_t>(size) + 1), 100));
        ReportProgress();
    }
}

void CVCLRSaveDlg::CTaskEx_VclrSave::WriteAvi(HANDLE source)
{
    LONGLONG size = 0;
    if (!GetFileSizeEx(source, &size) || size < 0)
        size = 0;
    CFlvReader reader;
    FlvCtx::Script_EntryList list;
    reader.Open(source, list);
    m_nLastSample = Now();
    // The file position tells how far the export is; it is read at most every 101 ms.
    auto progress = [&](DWORD, DWORD) {
        if (IsCancelled())
            return false;
        const uint64_t now = Now();
        if (now - m_nLastSample >= kPositionSampleMs) {
            m_nLastSample = now;
            const ULONGLONG at = reader.SetFilePos(0, FILE_CURRENT);
            m_nPercent = static_cast<DWORD>(std::min<uint64_t>(at * 100 / (static_cast<uint64_t>(size) + 1), 100));
        }
        ReportProgress();
        return true;
    };
    CAVDataContainer_FromFlv_Ex container(reader, progress, m_clock);
    // Whole multiples of 8, as the encoder takes them.
    const DWORD width = (reader.m_nWidth + 7) / 8 * 8, height = (reader.m_nHeight + 7) / 8 * 8;
    SaveAviFile(m_sTarget, container, width, height, container.GetVideoCodec());
    reader.Close();
}

void CVCLRSaveDlg::CTaskEx_VclrSave::Run(IUnknown*)
{
    if (!win::SetThreadPriorityById(GetCurrentThreadId(), THREAD_PRIORITY_BELOW_NORMAL))
        SYSUtils::RaiseLastError();
    HANDLE source = CreateFileW(m_sSource.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        SYSUtils::RaiseLastError();
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{source};
    switch (m_nKind) {
    case kVclrExportFlv:
        SaveThroughPartFile(m_sTarget, [&](IStreamSeq* out) { CopyWithProgress(source, out); });
        break;
    case kVclrExportHtml: {
        CHtmlExportFiles files;
        SaveThroughPartFile(m_sTarget, [&](IStreamSeq* page) {
            IStreamSeq* movie = WriteHtmlExport(m_sTarget, page, files);
            CopyWithProgress(source, movie);
        });
        files.Commit();
        break;
    }
    default: WriteAvi(source); break;
    }
    PostFinish(nullptr);
}

void CVCLRSaveDlg::CTaskEx_VclrSave::OnUnhandledError(SYSUtils::IErrorInfoEx* error) { PostFinish(error); }

void CVCLRSaveDlg::CTaskEx_VclrSave::PostFinish(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<CTaskGui> task(new CTaskGui_VclrSave_Finish(m_pDlg, error));
    m_owner->PostGuiTask(task);
    m_nLastPost = Now();
}

// ---- the window ----------------------------------------------------------------------------------

CVCLRSaveDlg::CVCLRSaveDlg(win::ui::Window* parent, std::u16string source, std::u16string target, int kind,
                           CTaskEx_VclrSave::Clock clock)
    : CVelmoBaseDlg(IDD, parent), m_sTarget(target)
{
    m_Icon.LoadPngResource(nullptr, kIcon);
    // The worker and its task, made once for the window.
    SYSUtils::CreateWorkerThread(&m_worker);
    if (!m_worker)
        SYSUtils::RaiseHResult(E_FAIL);
    if (ComQIPtr<SYSUtils::IThread> thread{m_worker.Get()})
        thread->SetName("vclrsave");
    m_task = new CTaskEx_VclrSave(this, std::move(source), std::move(target), kind, std::move(clock));
}

CVCLRSaveDlg::~CVCLRSaveDlg()
{
    StopWorker();
    if (!IsDestroyed())
        DestroyWindow();
}

void CVCLRSaveDlg::StopWorker()
{
    // The task is told first, so that the stop waits only for its next progress report.
    if (m_task)
        m_task->Cancel();
    if (m_worker) {
        ComPtr<SYSUtils::ITaskProcessor> worker = std::move(m_worker);
        try {
            if (ComQIPtr<SYSUtils::IThread> thread{worker.Get()})
                thread->Stop();
        } catch (...) {
        }
    }
}

LRESULT CVCLRSaveDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        if (CVelmoBaseDlg::WindowProc(message, wParam, lParam) == -1)
            return -1;
        if (IMainDlgHost* host = GetMainDlgHost())
            host->AddPopupWindow(nullptr, GetSafeHwnd(), false);
        const int width = 2 * m_nFrameWidth + kWidth, height = m_nCaptionHeight + m_nFrameHeight + kHeight;
        const RECT work = win::ui::GetWorkArea();
        setGeometry((work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2, width, height);
        return 0;
    }
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_CLOSE_NO_CONFIRM:
        m_bNoConfirm = true;
        return 0;
    case WM_DESTROY:
        OnDestroy();
        break;
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

BOOL CVCLRSaveDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_worker->Push(m_task.Get());
    const QMargins in = NonClientInsets();
    m_Progress.Create(WS_VISIBLE, RECT{15 + in.left(), 105 + in.top(), 15 + in.left() + 298, 105 + in.top() + 15}, this,
                      IDC_PROGRESS);
    m_Progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    m_btnCancel.Create(Tr(u"Cancel"), kCancelStrip, this, IDC_CANCEL, 237 + in.left(), 142 + in.top(), WS_VISIBLE);
    SetCaption(Tr(u"Save as"));
    return TRUE;
}

void CVCLRSaveDlg::OnClose()
{
    if (m_bNoConfirm) {
        if (!m_bFinished)
            Abandon();
        return;
    }
    if (m_bAsking)
        return;
    m_bAsking = true;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Save as"),
                       Tr(u"Are you sure you want to cancel the 'Save as' operation?"), false);
    box.m_nDefaultButton = 2;
    const int answer = box.DoModal();
    m_bAsking = false;
    // The export may have ended while the question was shown: its result stands.
    if (answer == IDYES && !m_bFinished && !IsDestroyed())
        Abandon();
}

void CVCLRSaveDlg::Abandon()
{
    // The worker stops at its next block, before it could put a complete target in place.
    m_bAbandoned = true;
    if (m_task)
        m_task->Cancel();
    EndDialog(IDCANCEL);
}

void CVCLRSaveDlg::OnDestroy()
{
    if (IMainDlgHost* host = GetMainDlgHost())
        host->RemovePopupWindow(GetSafeHwnd());
    StopWorker();
}

void CVCLRSaveDlg::OnProgress(DWORD percent) { m_Progress.SetPos(static_cast<int>(percent)); }

void CVCLRSaveDlg::OnFinish(SYSUtils::IErrorInfoEx* error)
{
    if (error)
        LogWrite(SaveFailedSite(), u"VClr Save has failed.");
    // The stop a cancel brings about is no failure to tell the user of.
    m_bFailed = error && !m_bAbandoned;
    m_bFinished = true;
    EndDialog(error ? IDCANCEL : IDOK);
}

void CVCLRSaveDlg::OnDraw(HDC dc)
{
    RECT b{};
    GetBodyRect(&b);
    const int L = b.left, T = b.top;
    CDCEx out(dc);
    out.FillSolidRect(0xF0F0F0, b);
    if (!m_Icon.IsEmpty())
        m_Icon.DrawPart(dc, L + 13, T + 11, m_Icon.GetWidth(), m_Icon.GetHeight(), 0, 0, m_Icon.GetWidth(),
                        m_Icon.GetHeight());
    GdiTFont font(u"Tahoma", 11, 0);
    constexpr UINT kFormat = DT_SINGLELINE | DT_END_ELLIPSIS;
    const std::u16string file = win::FormatW(Tr(u"<B>File</B>: %s").c_str(), AfterLastSlash(m_sTarget).c_str());
    out.DrawText(file, font, RECT{L + 60, T + 18, L + 320, T + 33}, kFormat, 0x000000);
    out.DrawText(Tr(u"Saving recorded file..."), font, RECT{L + 15, T + 62, L + 320, T + 77}, kFormat, 0x000000);
    out.GradientFillV(RECT{L, T + 112, b.right, T + 126}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, T + 126, b.right, T + 140}, 0x525252, 0x6D6D6D);
}

// ---- the whole flow ------------------------------------------------------------------------------

bool RunRecordingExport(const std::u16string& source, const std::u16string& target, int kind, win::ui::Window* parent)
{
    CVCLRSaveDlg dlg(parent, source, target, kind);
    const int result = dlg.DoModal();
    dlg.DestroyWindow();
    // The progress window is gone by now; without a word the user would take the file as written.
    if (dlg.HasFailed())
        CMessageBoxDlg(parent ? parent->GetSafeHwnd() : nullptr, kMsgBoxOk, Tr(u"Save as"),
                       win::FormatW(Tr(u"The recorded file could not be saved to %s.").c_str(), target.c_str()), false)
            .DoModal();
    return result == IDOK;
}

void SaveRecordingAs(hist::CVCLRMgrEntry* entry, win::ui::Window* parent)
{
    if (!entry)
        return;
    const std::u16string source = entry->GetFilePath();
    std::u16string target;
    int index = 1;
    if (ChooseSaveAsTarget(source, parent, false, target, index) != IDOK)
        return;
    RunRecordingExport(source, target, index == 1 ? kVclrExportAvi : index == 2 ? kVclrExportFlv : kVclrExportHtml,
                       parent);
}
