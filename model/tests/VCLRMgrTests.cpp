#include "model/VCLRMgr.h"

#include "model/AppHelpers.h"
#include "model/FlvReader.h"
#include "model/GUIUser.h"
#include "model/HistFormat.h"
#include "model/RecordedCallInfo.h"
#include "model/tests/HistoryTestSupport.h"
#include "model/tests/RecordingBytes.h"
#include "platform/threads/File.h"
#include "platform/win/LeBytes.h"
#include "runtime/SettingsFolders.h"
#include "services/MainDlg.h"

#include <gtest/gtest.h>


namespace {

using namespace hist;
using namespace recording_bytes;
using model_tests::ReadFile;
using model_tests::RunTool;
using model_tests::WriteFile;
namespace fs = std::filesystem;

class VCLRTest : public model_tests::HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        model_tests::ServeContacts(m_host);
        SetMainDlgHost(&m_host);
        m_recorded = win::Utf16ToUtf8(GetRecordedFilesFolder(true));
        std::u16string users;
        GetUsersFolder(users, true, u"alice");
        m_userFolder = win::Utf16ToUtf8(users);
    }
    void TearDown() override
    {
        CVCLRMgr::ReleaseHistoryMgr();
        SetConvertingEntrySource(nullptr);
        SetMainDlgHost(nullptr);
        GetUserDirectory().RemoveAll();
        HistoryFixture::TearDown();
    }
    std::string Flv(const std::string& name) const { return m_recorded + "/" + name + ".flv"; }
    void WriteFlv(const std::string& name, double seconds, const std::string& tail = {}) const
    {
        WriteFile(Flv(name), Header() + Be(0, 4) + Tag(18, MetaBody(seconds)) + Tag(9, "\x14\x00v", 40) + tail);
    }
    static std::vector<CVCLRMgrEntry*> Entries(CVCLRMgr* mgr)
    {
        std::vector<CVCLRMgrEntry*> out;
        mgr->ForEach([&](CVCLRMgrEntry* e) { out.push_back(e); });
        return out;
    }
    static CVCLRMgrEntry* ByName(CVCLRMgr* mgr, const std::u16string& name)
    {
        CVCLRMgrEntry* found = nullptr;
        mgr->ForEach([&](CVCLRMgrEntry* e) {
            if (e->m_sName == name)
                found = e;
        });
        return found;
    }
    // The file id the last script tag of an FLV file holds.
    static std::u16string StampedId(const std::string& path)
    {
        HANDLE h = CreateFileW(win::Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        CFlvReader reader;
        FlvCtx::Script_EntryList list;
        reader.Open(h, list);
        ULONGLONG at = 0;
        std::u16string id;
        if (reader.ReadLastTag(list, at) && list.Find("onVelmoData"))
            if (const FlvCtx::Script_Entry* f = list.Find("onVelmoData")->AsList()->m_List.Find("FileId"))
                id = win::Utf8ToUtf16(*f->AsText());
        CloseHandle(h);
        return id;
    }

    velmo_test::ScriptedMainDlgHost m_host;
    std::string m_recorded, m_userFolder;
};

TEST_F(VCLRTest, ScansFindLiveRecordsAndStampConvertedFiles)
{
    // A complete live record, one cut off, and two converted files (one stamped, one not).
    RecordedCallInfo info;
    info.m_ftStart = 133000000000000000ull;
    info.m_nDuration = 75;
    info.m_Participants = {u"bob@velmo.com", u"5551234@phone"};
    std::string trailer;
    info.Write(trailer);
    std::string length(4, '\0');
    win::StoreLe32(length.data(), static_cast<uint32_t>(trailer.size()));
    WriteFile(m_userFolder + "/call1.VideoRec2", RecordHead() + std::string("\x02\0\0\0\x80", 5) + trailer + length);
    WriteFile(m_userFolder + "/call2.VideoRec2", RecordHead());
    WriteFlv("short", 61.2);
    WriteFlv("long", 6000, Tag(18, StringsBody("onVelmoData", {{"Creator", "alice@velmo.com"},
                                                               {"FileId", "{KNOWN}"},
                                                               {"Participant", "carol@velmo.com"},
                                                               {"Participant", "nobody"}})));
    WriteFile(m_recorded + "/notes.txt", "x");
    WriteFile(m_recorded + "/bad.flv", "FLX");

    CVCLRMgr* mgr = GetVCLRMgr();
    EXPECT_EQ(mgr->GetCount(), 4); // the unreadable file is left out
    CVCLRMgrEntry* live = ByName(mgr, u"call1");
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->m_nStatus, CVCLRMgrEntry::kStatusLive);
    EXPECT_EQ(live->m_nDuration, 75u);
    EXPECT_EQ(live->m_ftTime, info.m_ftStart);
    EXPECT_EQ(live->m_bIncomplete, 0u);
    EXPECT_EQ(live->m_pUsers->GetCount(), 2u);
    EXPECT_EQ(live->GetStatusText(), u"Queued");
    SetConvertingEntrySource([live] { return live; });
    live->m_nProgress = 42;
    EXPECT_EQ(live->GetStatusText(), u"42");
    CVCLRMgrEntry* cut = ByName(mgr, u"call2");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->m_nStatus, CVCLRMgrEntry::kStatusFailed);
    EXPECT_EQ(cut->m_nDuration, kDamagedRecordDuration);
    EXPECT_EQ(cut->GetStatusText(), u"Error occurred");

    CVCLRMgrEntry* shortOne = ByName(mgr, u"short");
    ASSERT_NE(shortOne, nullptr);
    EXPECT_EQ(shortOne->GetDurationText(), u"01:02");
    EXPECT_NE(shortOne->m_ftTime, 0u);
    EXPECT_NE(shortOne->m_nSize, 0u);
    EXPECT_EQ(shortOne->GetStatusText().front(), u'(');
    ASSERT_EQ(shortOne->m_sFileId.size(), 38u); // a new braced GUID, written into the file
    EXPECT_EQ(StampedId(Flv("short")), shortOne->m_sFileId);
    CVCLRMgrEntry* longOne = ByName(mgr, u"long");
    EXPECT_EQ(longOne->GetDurationText(), u"100:00");
    EXPECT_EQ(longOne->m_sFileId, u"{KNOWN}");
    ASSERT_EQ(longOne->m_pUsers->GetCount(), 1u); // an id without an at sign is no participant
    EXPECT_EQ(longOne->m_pUsers->GetAt(0)->GetJid(), u"carol@velmo.com");
    const CVCLRMgr::Counts counts = mgr->GetCounts();
    EXPECT_EQ(counts.converted, 2);
    EXPECT_EQ(counts.live, 2);

    // A copy of a known recording under another name joins its entry; a deleted file drops its entry,
    // a recording the service keeps stays without a name.
    fs::copy_file(Flv("long"), Flv("copy"));
    longOne->m_nStatus = CVCLRMgrEntry::kStatusOnServer;
    fs::remove(Flv("long"));
    fs::remove(Flv("short"));
    mgr->Rescan();
    EXPECT_EQ(ByName(mgr, u"short"), nullptr);
    EXPECT_EQ(ByName(mgr, u"copy"), longOne);
    EXPECT_EQ(mgr->GetCount(), 3);
    fs::remove(Flv("copy"));
    mgr->Rescan();
    EXPECT_EQ(mgr->FindByFileId(u"{KNOWN}", nullptr), longOne);
    EXPECT_TRUE(longOne->m_sName.empty());
    EXPECT_FALSE(longOne->HasFile());
}

TEST_F(VCLRTest, UploadsSurviveTheFileOnlyWithTheirRecording)
{
    WriteFlv("up", 3, Tag(18, StringsBody("onVelmoData", {{"FileId", "{UP}"}})));
    WriteFlv("restamped", 3, Tag(18, StringsBody("onVelmoData", {{"FileId", "{NEW}"}})));
    WriteFlv("gone", 3, Tag(18, StringsBody("onVelmoData", {{"FileId", "{GONE}"}})));
    CVCLRMgr* mgr = GetVCLRMgr();
    for (const char16_t* name : {u"up", u"restamped", u"gone"}) {
        CVCLRMgrEntry* e = ByName(mgr, name);
        ASSERT_NE(e, nullptr);
        e->m_nStatus = CVCLRMgrEntry::kStatusUploaded;
        e->m_nProgress = 77;
        e->m_sTitle = u"T";
    }
    ByName(mgr, u"restamped")->m_sFileId = u"{OLD}";
    ByName(mgr, u"up")->SaveAndNotify();
    const std::string hist = win::Utf16ToUtf8(mgr->GetPath());
    ASSERT_TRUE(fs::exists(hist));

    // The records, deciphered by an independent RC4; entries follow the folder's order, so each
    // uploaded one is looked for as a group of its own.
    const std::string plain = model_tests::DecipherHistory(hist);
    using model_tests::Rec;
    EXPECT_NE(plain.find(Rec().Text16(0x20001, u"up").U32(0x402).U32(77).Text16(0x20003, u"{UP}").Text16(0x20004, u"T").U32(0).b),
              std::string::npos);
    EXPECT_NE(plain.find(Rec().Text16(0x20003, u"{OLD}").b), std::string::npos);

    fs::remove(Flv("gone"));
    CVCLRMgr::ReleaseHistoryMgr();
    mgr = GetVCLRMgr();
    EXPECT_EQ(ByName(mgr, u"up")->m_nStatus, CVCLRMgrEntry::kStatusUploaded);
    EXPECT_EQ(ByName(mgr, u"up")->m_sTitle, u"T");
    EXPECT_EQ(ByName(mgr, u"up")->m_nProgress, 77u);
    EXPECT_EQ(ByName(mgr, u"restamped")->m_nStatus, CVCLRMgrEntry::kStatusConverted); // stamped since
    EXPECT_EQ(ByName(mgr, u"gone"), nullptr);
    EXPECT_EQ(mgr->GetCounts().published, 1);
}

TEST_F(VCLRTest, ServerListAddsFillsAndForgetsRecordings)
{
    WriteFlv("local", 3, Tag(18, StringsBody("onVelmoData", {{"FileId", "{L}"}})));
    CVCLRMgr* mgr = GetVCLRMgr();
    auto list = [](const std::string& items) { return model_tests::ParseReply("<list>" + items + "</list>"); };
    const std::string remote = "<r><id>{R}</id><name>Remote</name><date>133000000000000000</date><duration>61</duration>"
                               "<size>1000</size><url>a\\b c</url><userlist>bob@velmo.com;;5551234@phone</userlist></r>";
    const std::string local = "<r><id>{L}</id><name>Mine</name><size>5</size></r>";
    const std::string bad = "<r><id>{B}</id><size>lots</size></r>";
    mgr->UpdateFromServer(list(remote + local + bad).Get());
    CVCLRMgrEntry* r = mgr->FindByFileId(u"{R}", nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_nStatus, CVCLRMgrEntry::kStatusOnServer);
    EXPECT_EQ(r->m_sTitle, u"Remote");
    EXPECT_EQ(r->m_nDuration, 61u);
    EXPECT_EQ(r->m_sUrl, u"a/b c");
    EXPECT_EQ(r->m_pUsers->GetCount(), 2u);
    EXPECT_EQ(mgr->FindByFileId(u"{B}", nullptr), nullptr); // a bad number drops that recording
    CVCLRMgrEntry* l = ByName(mgr, u"local");
    EXPECT_EQ(l->m_nStatus, CVCLRMgrEntry::kStatusOnServer);
    EXPECT_EQ(mgr->GetCounts().server, 2);

    // Player URLs escape what the service gave; the page escapes what it inserts.
    EXPECT_EQ(r->GetPlayUrl(), u"http://www.velmo.com/a/b%20c/%7bR%7d");
    r->m_sFileId = u"x');alert(1);//<script>";
    std::u16string page;
    const std::string html = win::Utf16ToUtf8(r->GetEmbedHtml(page));
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_EQ(html.find("x'"), std::string::npos) << html;
    EXPECT_NE(html.find("so.addVariable('file','http%3a%2f%2fwww.velmo.com%2fa%2fb%2520c%2fx%2527)%253balert(1)"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("src='http://www.velmo.com/fplayer/jwplayer/swfobject.js'"), std::string::npos) << html;
    EXPECT_EQ(html.find('\n'), html.find("\r\n") + 1);
    EXPECT_EQ(page, u"http://www.velmo.com/fplayer/vod.aspx?name=x%27)%3balert(1)%3b%2f%2f%3cscript%3e");
    r->m_sFileId = u"{R}";

    // A later list without them: the service-only recording goes, the local one stays, as local.
    // The list ends the history's loading.
    mgr->SetBusy(true);
    mgr->UpdateFromServer(list("").Get());
    EXPECT_FALSE(mgr->IsBusy());
    EXPECT_EQ(mgr->FindByFileId(u"{R}", nullptr), nullptr);
    EXPECT_EQ(l->m_nStatus, CVCLRMgrEntry::kStatusConverted);
    EXPECT_TRUE(l->m_sTitle.empty());
    EXPECT_EQ(mgr->GetCount(), 1);
}

TEST(UrlEncodeText, ReservedCharactersOnly)
{
    EXPECT_EQ(UrlEncodeText(u"a b/Z9"), u"a%20b%2fZ9");
    EXPECT_EQ(UrlEncodeText(u"$&+,:;=?@\"<>#%{}|\\^~[]'"),
              u"%24%26%2b%2c%3a%3b%3d%3f%40%22%3c%3e%23%25%7b%7d%7c%5c%5e%7e%5b%5d%27");
    EXPECT_EQ(UrlEncodeText(u"é-_."), u"é-_.");
}

TEST_F(VCLRTest, AFileMadeByFfmpegStaysReadableAfterItsStamp)
{
    const std::string flv = Flv("real");
    ASSERT_TRUE(RunTool("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=2:size=160x120:rate=10 "
                        "-c:v flv1 '" + flv + "'"));
    CVCLRMgr* mgr = GetVCLRMgr();
    CVCLRMgrEntry* e = ByName(mgr, u"real");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_nDuration, 2u);
    const std::u16string id = e->m_sFileId;
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(StampedId(flv), id);

    const testsupport::ToolRun probe =
        testsupport::RunShell("ffprobe -v error -show_format -show_streams '" + flv + "'");
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("duration=2.0"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=flv1"), std::string::npos) << probe.out;

    CVCLRMgr::ReleaseHistoryMgr();
    EXPECT_EQ(ByName(GetVCLRMgr(), u"real")->m_sFileId, id); // found again, not stamped twice
}

// The status of a created or uploaded recording reaches the main window's observers, and goes nowhere
// without a main window.
TEST_F(VCLRTest, StatusEventReachesTheMainWindowOnly)
{
    struct Heard final : CObserver {
        std::vector<std::pair<WORD, std::u16string>> seen;
        ~Heard() override { DetachAll(); }
        void OnNotify(CEvtBase* e) override
        {
            if (e->GetType() == EvtId::CEvt_VCLR_STATUS) {
                auto* s = static_cast<CEvt_VCLR_STATUS*>(e);
                seen.emplace_back(s->m_Status, s->m_Text);
            }
            CObserver::OnNotify(e);
        }
    } observer;
    CSubject mainWindow;
    mainWindow.Attach(&observer);

    NotifyVCLRStatus(CEvt_VCLR_STATUS::kCreated, u"{A}.flv"); // the host has no main window yet
    m_host.subject = &mainWindow;
    NotifyVCLRStatus(CEvt_VCLR_STATUS::kCreated, u"{A}.flv");
    NotifyVCLRStatus(CEvt_VCLR_STATUS::kUploaded, u"{B}");
    SetMainDlgHost(nullptr);
    NotifyVCLRStatus(CEvt_VCLR_STATUS::kUploaded, u"{C}");
    SetMainDlgHost(&m_host);
    m_host.subject = nullptr;

    const std::vector<std::pair<WORD, std::u16string>> want{{4, u"{A}.flv"}, {5, u"{B}"}};
    EXPECT_EQ(observer.seen, want);
    EXPECT_EQ(CEvt_VCLR_STATUS(4, u"x").GetType(), 19);
}

} // namespace
