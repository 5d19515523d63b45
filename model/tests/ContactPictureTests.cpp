// Contact pictures: the cache files, the JPEG with the picture id in its EXIF user comment (read back
// by exiftool, decoded by djpeg), and the download of a picture from nginx through the real engine.
#include "model/CachedPictureReader.h"
#include "model/ContactPictures.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/PicTransfer.h"
#include "model/SignedInUser.h"
#include "model/StreamCore.h"
#include "model/UserDataFile.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace contact_picture_tests {

namespace {

using model_tests::ReadFile;
using model_tests::RunTool;
using model_tests::WriteFile;

using velmo_test::N;

QImage SolidImage(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::string Jpeg(const QImage& image, std::string_view comment = {})
{
    const std::vector<BYTE> bytes = EncodeJpegWithComment(image, 90, comment);
    return std::string(bytes.begin(), bytes.end());
}

std::string PicFile(const std::u16string& id, const std::string& image)
{
    const std::vector<BYTE> header = MakePictureCacheHeader(id);
    return std::string(header.begin(), header.end()) + image;
}

bool NearColour(QRgb pixel, QColor want, int tolerance = 24)
{
    return std::abs(qRed(pixel) - want.red()) <= tolerance && std::abs(qGreen(pixel) - want.green()) <= tolerance &&
           std::abs(qBlue(pixel) - want.blue()) <= tolerance;
}

struct NamedUser : ISignedInUserHost {
    std::u16string SignedInUserName() override { return u"me"; }
};

class Recorder : public CObserver {
public:
    ~Recorder() override { DetachAll(); }
    void OnNotify(CEvtBase* event) override
    {
        if (event->GetType() == CEvtUserChange::kType && (static_cast<CEvtUserChange*>(event)->GetKinds() & USER_CHANGE_PHOTO))
            ++photo;
        CObserver::OnNotify(event);
    }
    int photo = 0;
};

CObjPtr<CGUIUser> MakeUser(std::u16string_view jid)
{
    CObjPtr<CGUIUser> user(new CGUIUser);
    user->SetJid(jid);
    return user;
}

std::string CachePath(const WCHAR* suffix, bool perUser, const std::u16string& user)
{
    CUserDataFile file(suffix, perUser);
    return N(file.GetPath(user));
}

} // namespace

TEST(PictureCacheFile, HeaderLengthIsCheckedAgainstFileAndBound)
{
    const std::string image = "JPEGDATA";
    struct Row {
        std::string bytes;
        bool withHeader;
        bool ok;
        std::u16string id;
    } rows[] = {
        {PicFile(u"/ {AB}", image), true, true, u"/ {AB}"},
        {PicFile(u"", image), true, true, u""},
        {"\x01\x02\x03", true, false, u""},                          // shorter than the length field
        {std::string("\x20\x00\x00\x00", 4) + "abc", true, false, u""}, // length beyond the file
        {std::string("\x00\x00\x20\x00", 4) + std::string(0x200000, 'x'), true, false, u""}, // above the bound
        {std::string("\x03\x00\x00\x00", 4) + "abcdef", true, false, u""}, // half a character
        {PicFile(u"{AB}", ""), true, false, u""},                   // no image after the id
        {image, false, true, u""},
        {"", false, false, u""},
    };
    for (const Row& r : rows) {
        std::u16string id;
        const BYTE* at = nullptr;
        size_t size = 0;
        const bool ok = SplitPictureCacheFile(reinterpret_cast<const BYTE*>(r.bytes.data()), r.bytes.size(),
                                              r.withHeader, &id, &at, &size);
        EXPECT_EQ(ok, r.ok) << r.bytes.size();
        if (ok && r.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), size), image);
            EXPECT_EQ(id, r.id);
        }
    }
}

class PictureFiles : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetSignedInUserHost(&m_me);
    }
    void TearDown() override
    {
        SetSignedInUserHost(nullptr);
        HomeFixture::TearDown();
    }
    NamedUser m_me;
};

TEST_F(PictureFiles, JpegCarriesTheIdAsUserCommentForExiftoolAndDjpeg)
{
    const std::string id = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    const std::string jpeg = Jpeg(SolidImage(64, 48, QColor(200, 30, 40)), id);
    WriteFile(m_dir + "/p.jpeg", jpeg);
    const testsupport::ToolRun exif = testsupport::RunShell("exiftool -s3 -UserComment " + m_dir + "/p.jpeg");
    ASSERT_EQ(exif.status, 0) << exif.err;
    EXPECT_EQ(exif.out, id + "\n");
    const testsupport::ToolRun tags = testsupport::RunShell("exiftool -v3 " + m_dir + "/p.jpeg");
    // Written as GDI+ writes it: ASCII, counted without a terminator, in the EXIF directory.
    EXPECT_NE(tags.out.find("Tag 0x9286 (38 bytes, string[38] read as undef[38])"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("[ExifIFD directory with 1 entries]"), std::string::npos) << tags.out;

    ASSERT_TRUE(RunTool("djpeg -ppm -outfile " + m_dir + "/p.ppm " + m_dir + "/p.jpeg"));
    QImage decoded(QString::fromStdString(m_dir + "/p.ppm"));
    ASSERT_EQ(decoded.size(), QSize(64, 48));
    EXPECT_TRUE(NearColour(decoded.pixel(32, 24), QColor(200, 30, 40)));

    // A short comment fits in the entry itself.
    WriteFile(m_dir + "/s.jpeg", Jpeg(SolidImage(8, 8, Qt::blue), "ab"));
    EXPECT_EQ(testsupport::RunShell("exiftool -s3 -UserComment " + m_dir + "/s.jpeg").out, "ab\n");
    // No comment: no EXIF segment.
    WriteFile(m_dir + "/n.jpeg", Jpeg(SolidImage(8, 8, Qt::blue)));
    EXPECT_EQ(testsupport::RunShell("exiftool -s3 -UserComment " + m_dir + "/n.jpeg").out, "");
}

TEST_F(PictureFiles, DecoderReadsCjpegAndRefusesAPictureBomb)
{
    QImage green = SolidImage(30, 20, QColor(20, 180, 60));
    ASSERT_TRUE(green.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(m_dir + "/g.ppm")));
    ASSERT_TRUE(RunTool("cjpeg -quality 95 -outfile " + m_dir + "/g.jpeg " + m_dir + "/g.ppm"));
    const std::string cj = ReadFile(m_dir + "/g.jpeg");
    BitmapCore pic;
    ASSERT_TRUE(DecodePictureBytes(reinterpret_cast<const BYTE*>(cj.data()), cj.size(), pic));
    EXPECT_EQ(pic.GetWidth(), 30);
    EXPECT_TRUE(NearColour(pic.GetImage().pixel(15, 10), QColor(20, 180, 60)));

    // The same JPEG claiming 60000 x 60000 pixels in its frame header.
    std::string bomb = cj;
    const size_t sof = bomb.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bomb[sof + 5] = bomb[sof + 7] = static_cast<char>(0xEA);
    bomb[sof + 6] = bomb[sof + 8] = static_cast<char>(0x60);
    EXPECT_FALSE(DecodePictureBytes(reinterpret_cast<const BYTE*>(bomb.data()), bomb.size(), pic));
    EXPECT_TRUE(pic.IsEmpty());
    const std::string junk = "not an image at all";
    EXPECT_FALSE(DecodePictureBytes(reinterpret_cast<const BYTE*>(junk.data()), junk.size(), pic));
}

TEST_F(PictureFiles, SavedPictureIsReloadedAndCustomOnlyForContacts)
{
    const std::string red = Jpeg(SolidImage(176, 144, QColor(220, 20, 20)));
    const std::string blue = Jpeg(SolidImage(176, 144, QColor(20, 20, 220)));
    CObjPtr<CGUIUser> alice = MakeUser(u"alice@velmo.com/pc");
    Recorder rec;
    alice->Attach(&rec);
    alice->SaveCachedPicture(u"/ {A1}", reinterpret_cast<const BYTE*>(red.data()), red.size(), false);
    EXPECT_EQ(N(alice->m_sPictureId), "/ {A1}");
    EXPECT_EQ(N(alice->m_sCachedPictureId), "{A1}");
    ASSERT_FALSE(alice->m_Picture.IsEmpty());
    EXPECT_EQ(alice->m_Picture.GetWidth(), kPictureWidth);
    EXPECT_EQ(alice->m_Picture.GetHeight(), kPictureHeight);
    EXPECT_EQ(rec.photo, 1);
    EXPECT_EQ(ReadFile(CachePath(kPicFileSuffix, false, u"alice")), PicFile(u"/ {A1}", red));
    EXPECT_FALSE(model_tests::fs::exists(CachePath(kPicFileSuffix, false, u"alice") + ".tmp"));

    // A picture the user chose for the contact wins over the service's one, and goes again.
    alice->SaveCachedPicture(u"", reinterpret_cast<const BYTE*>(blue.data()), blue.size(), false);
    EXPECT_EQ(alice->m_bCustomPicture, 1u);
    EXPECT_EQ(ReadFile(CachePath(kCustomPicFileSuffix, true, u"alice")), blue);
    EXPECT_TRUE(NearColour(alice->m_Picture.GetImage().pixel(44, 36), QColor(20, 20, 220)));
    alice->RemoveCustomPicture(false);
    EXPECT_EQ(alice->m_bCustomPicture, 0u);
    EXPECT_FALSE(model_tests::fs::exists(CachePath(kCustomPicFileSuffix, true, u"alice")));
    EXPECT_TRUE(NearColour(alice->m_Picture.GetImage().pixel(44, 36), QColor(220, 20, 20)));

    // A fresh contact (the next run) with no picture id takes the cached picture and its id.
    CObjPtr<CGUIUser> again = MakeUser(u"alice@velmo.com");
    again->RefreshPicture(false, true, false);
    ASSERT_FALSE(again->m_Picture.IsEmpty());
    EXPECT_EQ(N(again->m_sPictureId), "/ {A1}");
    EXPECT_EQ(N(again->m_sCachedPictureId), "{A1}");

    // The signed-in user never loads a custom file, even one that exists.
    WriteFile(CachePath(kCustomPicFileSuffix, true, u"me"), blue);
    WriteFile(CachePath(kPicFileSuffix, false, u"me"), PicFile(u"/ {ME}", red));
    BitmapCore pic;
    bool custom = true;
    std::u16string id;
    CGUIUser::LoadCachedPicture(u"me", pic, custom, true, &id, false);
    EXPECT_FALSE(custom);
    EXPECT_EQ(N(id), "/ {ME}");
    EXPECT_EQ(pic.GetWidth(), kLargePictureWidth);
    EXPECT_TRUE(NearColour(pic.GetImage().pixel(100, 100), QColor(220, 20, 20)));

    // Damaged files leave no picture; a name that is not one file name is never a path.
    for (const std::string& bytes : {std::string("\x01\x02\x03"), std::string("\xFF\x00\x00\x00", 4) + red,
                                     PicFile(u"/ {B}", "garbage")}) {
        WriteFile(CachePath(kPicFileSuffix, false, u"bob"), bytes);
        custom = false;
        CGUIUser::LoadCachedPicture(u"bob", pic, custom, false, &id, false);
        EXPECT_TRUE(pic.IsEmpty()) << bytes.size();
    }
    custom = false;
    CGUIUser::LoadCachedPicture(u"../alice", pic, custom, false, nullptr, false);
    EXPECT_TRUE(pic.IsEmpty());
    alice->Detach(&rec);
}

TEST_F(PictureFiles, NoPictureIdStandsForNoPictureAndAsksForTheSocialNetworkOne)
{
    velmo_test::ScopedMainDlgHost host;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    me->SetJid(u"me@velmo.com");
    me->m_sPictureId = u"  ";
    me->RefreshPicture(true, false, false);
    EXPECT_EQ(host.socialPictureFetches, 1);
    EXPECT_EQ(N(me->m_sPictureId), "/ {10000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(N(me->m_sCachedPictureId), "{10000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(me->m_bPictureDownloading, 0u) << "nothing to download";
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);

    // A contact without an id asks nothing of the main window; a cached picture supplies the id.
    const std::string red = Jpeg(SolidImage(20, 20, Qt::red));
    WriteFile(CachePath(kPicFileSuffix, false, u"carol"), PicFile(u"/x {C9}", red));
    CObjPtr<CGUIUser> carol = MakeUser(u"carol@velmo.com");
    carol->RefreshPicture(true, false, false);
    EXPECT_EQ(host.socialPictureFetches, 1);
    EXPECT_EQ(N(carol->m_sPictureId), "/x {C9}");
    EXPECT_FALSE(carol->m_Picture.IsEmpty());
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);
    me->SetJid(u"");
    me->m_sPictureId.clear();
}

TEST_F(PictureFiles, OwnPictureAsJpegKeepsTheIdAndFailsWithoutPicture)
{
    CObjPtr<CGUIUser> me = MakeUser(u"me@velmo.com");
    ComPtr<SYSUtils::IStreamBufSolid> out;
    EXPECT_THROW(me->SavePictureAsJpeg(out, "{X}"), SYSUtils::SYSUtilsException);
    EXPECT_FALSE(out);
    me->m_Picture.CreateFromImage(SolidImage(88, 72, Qt::yellow));
    me->SavePictureAsJpeg(out, "{1D2C3B4A-0000-1111-2222-333344445555}");
    ASSERT_TRUE(out);
    std::string bytes(out->GetSize(), '\0');
    out->ReadAt(bytes.data(), static_cast<DWORD>(bytes.size()), 0);
    WriteFile(m_dir + "/me.jpeg", bytes);
    EXPECT_EQ(testsupport::RunShell("exiftool -s3 -UserComment " + m_dir + "/me.jpeg").out,
              "{1D2C3B4A-0000-1111-2222-333344445555}\n");
}

// The write-only stream adapter: writes reach the inner stream, every other operation is refused.
TEST(StreamCore, WritesReachTheInnerStreamAndTheRestIsRefused)
{
    ComPtr<SYSUtils::IStreamBufSolid> inner;
    SYSUtils::NewStreamBufSolid(&inner);
    ComPtr<IStream> s = CStreamCore::Create(inner.Get());
    ULONG written = 7;
    EXPECT_EQ(s->Write("abc", 3, &written), S_OK);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(s->Write("de", 2, nullptr), S_OK);
    EXPECT_EQ(s->Commit(0), S_OK);
    std::string got(inner->GetSize(), '\0');
    inner->ReadAt(got.data(), static_cast<DWORD>(got.size()), 0);
    EXPECT_EQ(got, "abcde");
    char buffer[4];
    ULONGLONG pos = 0;
    STATSTG stat;
    ComPtr<IStream> clone;
    for (HRESULT hr : {s->Read(buffer, 4, nullptr), s->Seek(0, STREAM_SEEK_SET, &pos), s->SetSize(1),
                       s->CopyTo(nullptr, 1, nullptr, nullptr), s->Revert(), s->LockRegion(0, 1, 0),
                       s->UnlockRegion(0, 1, 0), s->Stat(&stat, 0), s->Clone(&clone)})
        EXPECT_EQ(hr, E_NOTIMPL);
    ComPtr<ISequentialStream> seq;
    EXPECT_EQ(s->QueryInterface(ISequentialStream::kIID, seq.OutVoid()), S_OK);
}

// ---- the download through the engine -------------------------------------------------------------------

class PictureDownload : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        SetSignedInUserHost(&m_me);
        // The picture store owns a fixed port in a network namespace of the test's own, so that no
        // other server on the machine can take its port between picking and binding.
        if (!std::getenv("VELMO_IN_NETNS"))
            return;
        nginx.fixedPort = 8080;
        ASSERT_TRUE(nginx.Start());
        ::mkdir((nginx.Dir() + "/www").c_str(), 0755);
        red = Jpeg(SolidImage(176, 144, QColor(230, 10, 10)));
        WriteFile(nginx.Dir() + "/www/alice.jpeg", red);
        WriteFile(nginx.Dir() + "/www/bob.jpeg", "this is no picture");
        CGlobalParams::GetInstance()->SetPictureStoreUrl(u"http://127.0.0.1:" + win::Utf8ToUtf16(std::to_string(nginx.port)));
    }
    void TearDown() override
    {
        SetSignedInUserHost(nullptr);
        WebEngineTest::TearDown();
    }
    NamedUser m_me;
    http_peers::Nginx nginx;
    std::string red;
};

TEST_P(PictureDownload, PictureIsCachedReloadedAfterRestartAndDrawn)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CObjPtr<CGUIUser> alice = MakeUser(u"alice@velmo.com");
    Recorder rec;
    alice->Attach(&rec);
    alice->m_sPictureId = u"/pics {P1}";
    alice->RefreshPicture(true, false, false);
    EXPECT_EQ(alice->m_bPictureDownloading, 1u);
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 1u);
    ComPtr<CPicDLoad> first = FindPictureDownload(u"alice");
    ASSERT_TRUE(first);
    alice->RefreshPicture(true, false, false); // the same picture: no second download
    EXPECT_EQ(FindPictureDownload(u"alice").Get(), first.Get());
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 1u);
    first = nullptr;

    ASSERT_TRUE(Run([&] { return alice->m_bPictureDownloading == 0; }));
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);
    EXPECT_FALSE(FindPictureDownload(u"alice"));
    EXPECT_EQ(ReadFile(CachePath(kPicFileSuffix, false, u"alice")), PicFile(u"/pics {P1}", red));
    EXPECT_EQ(N(alice->m_sCachedPictureId), "{P1}");
    EXPECT_GE(rec.photo, 1);
    alice->Detach(&rec);

    // The next run: the cache answers and nothing is downloaded.
    CObjPtr<CGUIUser> again = MakeUser(u"alice@velmo.com");
    again->m_sPictureId = u"/pics {p1}";
    again->RefreshPicture(true, false, false);
    EXPECT_EQ(again->m_bPictureDownloading, 0u);
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        again->m_Picture.Draw(p, QRect(6, 14, kPictureWidth, kPictureHeight));
    }
    EXPECT_TRUE(NearColour(canvas.pixel(50, 50), QColor(230, 10, 10)));
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(255, 255, 255));
}

TEST_P(PictureDownload, NewerPictureReplacesRunningOneAndJunkLeavesCache)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    CObjPtr<CGUIUser> alice = MakeUser(u"alice@velmo.com");
    alice->m_sPictureId = u"{OLD}";
    alice->RefreshPicture(true, false, false);
    ComPtr<CPicDLoad> old = FindPictureDownload(u"alice");
    ASSERT_TRUE(old);
    alice->m_sPictureId = u"{NEW}";
    alice->RefreshPicture(true, false, false);
    ComPtr<CPicDLoad> now = FindPictureDownload(u"alice");
    ASSERT_TRUE(now);
    EXPECT_NE(now.Get(), old.Get());
    EXPECT_FALSE(old->IsListed());
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 1u);
    old = nullptr;
    now = nullptr;
    ASSERT_TRUE(Run([&] { return alice->m_bPictureDownloading == 0; }));
    WorkerBarrier();
    queue->Drain();
    EXPECT_EQ(ReadFile(CachePath(kPicFileSuffix, false, u"alice")), PicFile(u"{NEW}", red));

    // A reply that is no picture: the cache stays as it was and the contact hears of it.
    WriteFile(CachePath(kPicFileSuffix, false, u"bob"), PicFile(u"{B0}", red));
    CObjPtr<CGUIUser> bob = MakeUser(u"bob@velmo.com");
    bob->m_sPictureId = u"{B1}";
    Recorder rec;
    bob->Attach(&rec);
    bob->RefreshPicture(true, false, false);
    EXPECT_EQ(bob->m_bPictureDownloading, 1u) << "the cache holds another picture";
    const int before = rec.photo;
    ASSERT_TRUE(Run([&] { return bob->m_bPictureDownloading == 0; }));
    EXPECT_EQ(rec.photo, before + 1);
    EXPECT_EQ(ReadFile(CachePath(kPicFileSuffix, false, u"bob")), PicFile(u"{B0}", red));
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);

    // A missing picture: the failure clears the mark the same way.
    CObjPtr<CGUIUser> carol = MakeUser(u"carol@velmo.com");
    carol->m_sPictureId = u"{C1}";
    carol->RefreshPicture(true, false, false);
    ASSERT_TRUE(Run([&] { return carol->m_bPictureDownloading == 0; }));
    EXPECT_TRUE(carol->m_Picture.IsEmpty());
    EXPECT_FALSE(FindPictureDownload(u"carol"));
    bob->Detach(&rec);
}

// ---- the upload of the own picture to the service ------------------------------------------------------

class PictureUpload : public services_tests::WebEngineTest, public IPicUploadEvents {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        me = GetSignedInUser();
        me->SetJid(u"me@velmo.com");
    }
    void TearDown() override
    {
        me->m_Picture.Destroy();
        me->SetJid(u"");
        WebEngineTest::TearDown();
    }
    void OnPicUploaded() override { ++uploaded; }
    void OnPicUploadFailed() override { ++failed; }

    CObjPtr<CGUIUser> me;
    int uploaded = 0, failed = 0;
    testsupport::TempFolder dir{"velmo-picup"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

TEST_P(PictureUpload, ServiceReadsTheIdFromTheJpegAndTheCacheKeepsItsPath)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    std::vector<SOAPUtils::SoapMethodDesc> rows;
    for (const SOAPUtils::SoapMethodDesc& row : SOAPUtils::SoapMethodCatalogue())
        if (std::string(row.className) == "FileSender::CInput_UploadPicture")
            rows.push_back(row);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(soap_tests::StartSoapStandIn(soap_tests::CatalogueJson(rows, {"WM003"}), dir, standIn, pki, nginx));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    me->m_Picture.CreateFromImage(SolidImage(88, 72, QColor(40, 200, 90)));
    Recorder rec;
    me->Attach(&rec);
    ComPtr<CPicULoad> up(new CPicULoad(this));
    up->Start(me.Get());
    EXPECT_EQ(rec.photo, 1);
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 1u);
    const std::string id = N(up->GetPictureId());
    EXPECT_EQ(id.size(), 38u);
    up = nullptr; // the active list keeps it
    ASSERT_TRUE(Run([&] { return uploaded + failed > 0; })) << testsupport::ReadTextFile(dir.Path() + "/stand_in.log");
    EXPECT_EQ(uploaded, 1);
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);
    // The stand-in answered with the id it read from the uploaded JPEG's user comment.
    const std::string text = "/pictures/me@velmo.com.jpeg/" + id + " " + id;
    EXPECT_EQ(N(me->m_sPictureId), text);
    const std::string cached = ReadFile(CachePath(kPicFileSuffix, false, u"me"));
    const std::vector<BYTE> header = MakePictureCacheHeader(win::Utf8ToUtf16(text));
    ASSERT_GT(cached.size(), header.size());
    EXPECT_EQ(cached.substr(0, header.size()), std::string(header.begin(), header.end()));
    EXPECT_FALSE(me->m_Picture.IsEmpty());
    me->Detach(&rec);
}

TEST_P(PictureUpload, NoOwnPictureCompletesAtOnceWithoutRequest)
{
    ComPtr<CPicULoad> up(new CPicULoad(this));
    up->Start(me.Get());
    EXPECT_EQ(uploaded, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(CDynWebRequest::ActiveCount(), 0u);
    EXPECT_TRUE(up->GetPictureId().empty());
    EXPECT_EQ(up->GetData(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Loops, PictureUpload, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

// Many contacts' cached pictures read off the GUI thread reach each contact as the reading on the GUI
// thread left it: the custom file before "_Pic.bin" (never for the signed-in user), the picture text
// taken, a file of the older name moved to the current one, junk and missing files read as none; a
// contact that took a picture meanwhile keeps it.
class PictureReader : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        SetSignedInUserHost(&m_me);
    }
    void TearDown() override
    {
        SetSignedInUserHost(nullptr);
        WebEngineTest::TearDown();
    }
    NamedUser m_me;
};

TEST_P(PictureReader, ReadPicturesReachTheContactsAsTheGuiThreadReadThem)
{
    const std::string red = Jpeg(SolidImage(176, 144, QColor(220, 20, 20)));
    const std::string blue = Jpeg(SolidImage(60, 90, QColor(20, 20, 220)));
    const std::u16string domain = CSettingsReg::CConn::LoadJabberDomain();
    std::vector<std::u16string> names;
    for (int i = 0; i < 250; ++i) {
        const std::u16string name = u"p" + win::Utf8ToUtf16(std::to_string(i));
        names.push_back(name);
        switch (i % 6) {
        case 0: WriteFile(CachePath(kPicFileSuffix, false, name), PicFile(u"/ {P" + name + u"}", red)); break;
        case 1:
            WriteFile(CachePath(kPicFileSuffix, false, name), PicFile(u"/ {Q}", red));
            WriteFile(CachePath(kCustomPicFileSuffix, true, name), blue);
            break;
        case 2: WriteFile(CachePath(kPicFileSuffix, false, name), "junk"); break;
        case 3: WriteFile(CachePath(kPicFileSuffix, false, name + u"@" + domain), PicFile(u"/ {OLD}", blue)); break;
        case 4: WriteFile(CachePath(kCustomPicFileSuffix, true, name), "not a picture"); break;
        default: break; // no file
        }
    }
    names.push_back(u"me");
    WriteFile(CachePath(kCustomPicFileSuffix, true, u"me"), blue);
    WriteFile(CachePath(kPicFileSuffix, false, u"me"), PicFile(u"/ {ME}", red));

    auto state = [](CGUIUser& c) {
        std::string line = N(c.m_sPictureId) + "|" + N(c.m_sCachedPictureId) + "|" + std::to_string(c.m_bCustomPicture);
        if (!c.m_Picture.IsEmpty()) {
            const QImage image = c.m_Picture.GetImage();
            line += "|" + std::to_string(image.width()) + "x" + std::to_string(image.height()) + "|" +
                    std::to_string(qBlue(image.pixel(20, 20)) > 128 ? 1 : 0);
        }
        return line;
    };
    // The reading on the GUI thread, first: the older name's file is moved by it, so the reader
    // meets the moved file afterwards; the older file is written again for the reader.
    std::vector<std::string> expected;
    for (const std::u16string& name : names) {
        CObjPtr<CGUIUser> c = MakeUser(name + u"@velmo.com");
        c->RefreshPicture(false, true, false);
        expected.push_back(state(*c));
    }
    for (size_t i = 3; i < 250; i += 6) {
        model_tests::fs::remove(CachePath(kPicFileSuffix, false, names[i]));
        WriteFile(CachePath(kPicFileSuffix, false, names[i] + u"@" + domain), PicFile(u"/ {OLD}", blue));
    }

    std::vector<CObjPtr<CGUIUser>> contacts;
    Recorder rec;
    for (const std::u16string& name : names) {
        contacts.push_back(MakeUser(name + u"@velmo.com"));
        contacts.back()->Attach(&rec);
    }
    // One contact takes its picture before the reader hands it over.
    contacts[0]->RefreshPicture(false, true, false);
    const std::string first = state(*contacts[0]);
    const int photosBefore = rec.photo;
    CCachedPictureReader reader;
    reader.Read(contacts);
    EXPECT_TRUE(reader.Busy());
    ASSERT_TRUE(Run([&] { return !reader.Busy(); }));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(state(*contacts[i]), expected[i]) << N(names[i]);
    EXPECT_EQ(state(*contacts[0]), first);
    EXPECT_FALSE(model_tests::fs::exists(CachePath(kPicFileSuffix, false, names[3] + u"@" + domain)));
    // Each picture read told its observers once (the contact that had one already, not again).
    int withPicture = 0;
    for (size_t i = 1; i < contacts.size(); ++i)
        withPicture += contacts[i]->m_Picture.IsEmpty() ? 0 : 1;
    EXPECT_EQ(rec.photo - photosBefore, withPicture);
    EXPECT_GT(withPicture, 100);
    for (CObjPtr<CGUIUser>& c : contacts)
        c->Detach(&rec);
}

// A reader that goes while it reads stops: nothing is handed over afterwards.
TEST_P(PictureReader, ReaderThatGoesHandsNothingOver)
{
    const std::string red = Jpeg(SolidImage(176, 144, QColor(220, 20, 20)));
    std::vector<CObjPtr<CGUIUser>> contacts;
    for (int i = 0; i < 400; ++i) {
        const std::u16string name = u"q" + win::Utf8ToUtf16(std::to_string(i));
        WriteFile(CachePath(kPicFileSuffix, false, name), PicFile(u"/ {Q}", red));
        contacts.push_back(MakeUser(name + u"@velmo.com"));
    }
    {
        CCachedPictureReader reader;
        reader.Read(contacts);
    }
    bool drained = false;
    ComPtr<CTaskGui> marker(new services_tests::FnTask([&] { drained = true; }));
    PostGuiTask(marker);
    ASSERT_TRUE(Run([&] { return drained; }));
    for (CObjPtr<CGUIUser>& c : contacts)
        EXPECT_TRUE(c->m_Picture.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Loops, PictureReader, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

INSTANTIATE_TEST_SUITE_P(Loops, PictureDownload, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace contact_picture_tests
