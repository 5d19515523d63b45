// The main window's display pictures from files made by netpbm and libjpeg's tools and chosen through
// a scripted file picker: a contact's custom picture and its cache file (read back with djpeg), the own
// picture saved on the server, an undecodable or cancelled choice that changes nothing, the custom
// picture dropped again; and the received file offers as pop-ups unless they were delayed.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/FilesMgr.h"
#include "model/GUIUsers.h"
#include "model/UserDataFile.h"
#include "platform/ui/FilePicker.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "services/Dialogs.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmo_dlg_pictures_test {

namespace {

namespace fs = std::filesystem;

class PictureCtx : public RecordingVelmoCtx {
public:
    void SaveSelfPic() override { ++ownPictureSaves; }
    int ownPictureSaves = 0;
};

// Answers the next pick with `path` (empty: cancelled) and keeps the request.
struct ScriptedPicker : win::ui::IFilePicker {
    bool PickFiles(const win::ui::FilePickRequest& request, std::vector<std::u16string>& chosen) override
    {
        requests.push_back(request);
        if (path.empty())
            return false;
        chosen = {win::Utf8ToUtf16(path)};
        return true;
    }
    bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
    std::string path;
    std::vector<win::ui::FilePickRequest> requests;
};

struct ChangeKinds : CObserver {
    void OnNotify(CEvtBase* e) override
    {
        if (auto* c = dynamic_cast<CEvtUserChange*>(e))
            kinds.push_back(c->GetKinds());
        CObserver::OnNotify(e);
    }
    std::vector<DWORD> kinds;
};

class PicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makePopup = [this](int slot, int displayMs, bool held) {
            auto popup = std::make_unique<apptest::RecordingPopup>(slot, displayMs, held);
            popups.push_back(popup.get());
            return popup;
        };
        win::ui::SetFilePicker(&picker);
        ASSERT_TRUE(dlg.CreateModeless());
        // A picture whose left half is red and right half blue.
        std::string ppm = "P6\n400 200\n255\n";
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 400; ++x)
                ppm += x < 200 ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3);
        ppmPath = Write("halves.ppm", ppm);
    }
    void TearDown() override
    {
        dlg.DestroyWindow();
        QApplication::processEvents();
        win::ui::SetFilePicker(nullptr);
        CurrentModuleFactories() = saved;
        GetSignedInUser()->m_Picture.Destroy();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (folders.root / "home" / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The picture file made from the PPM by a tool that writes it to its output.
    std::string Made(const std::string& name, const std::vector<std::string>& tool)
    {
        std::vector<std::string> argv = tool;
        argv.push_back(ppmPath);
        const testsupport::ToolRun run = testsupport::RunTool(argv);
        EXPECT_EQ(run.status, 0) << run.err;
        return Write(name, run.out);
    }
    static std::string CustomCacheFile(CGUIUser& contact)
    {
        CUserDataFile file(kCustomPicFileSuffix, true);
        return win::Utf16ToUtf8(file.GetPath(contact.GetUserName()));
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(3);
        return u;
    }
    // The RGB value of a pixel of a 264-pixel-wide PPM, each channel rounded to 0 or 255 (JPEG's error).
    static uint32_t CachedPixel(const std::string& ppm, size_t offset, int x, int y)
    {
        uint32_t rgb = 0;
        for (int c = 0; c < 3; ++c) {
            const auto value = static_cast<unsigned char>(ppm[offset + (static_cast<size_t>(y) * 264 + x) * 3 + c]);
            rgb = rgb << 8 | (value > 127 ? 0xFFu : 0u);
        }
        return rgb;
    }

    apptest::UserFolders folders{"vpics"};
    win::ui::QtLoop qt;
    ModuleFactories saved;
    velmo_test::ScriptedDialogHost boxes;
    ScriptedPicker picker;
    std::vector<apptest::RecordingPopup*> popups;
    std::string ppmPath;
    PictureCtx ctx;
    CVelmoDlg dlg{&ctx, nullptr};
};

} // namespace

// A PNG chosen for a contact becomes its custom picture at 264 x 216, covering and centred, with the
// picture-changed notice; its cache file is a JPEG of that size. The picker asks for pictures with
// the folder of display pictures. Restoring drops the picture and the file; a second restore does
// nothing.
TEST_F(PicturesTest, AContactsPictureFromAFileIsCachedAndRestoredAgain)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    ChangeKinds heard;
    bob->Attach(&heard);
    picker.path = Made("halves.png", {"pnmtopng"});
    CObjPtr<CGUIUsers> one(new CGUIUsers);
    one->SetAt(bob->GetUserName(), bob);
    dlg.SetTargetUsers(3, one.Get());
    dlg.SendMessage(WM_COMMAND, 208, 0);
    ASSERT_EQ(picker.requests.size(), 1u);
    EXPECT_EQ(picker.requests[0].title, u"Browse for picture");
    EXPECT_EQ(picker.requests[0].filter.substr(0, 21), u"All Pictures Files|*.");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(bob->m_bCustomPicture, 1u);
    EXPECT_FALSE(bob->m_Picture.IsEmpty());
    ASSERT_FALSE(heard.kinds.empty());
    EXPECT_EQ(heard.kinds[0], DWORD(USER_CHANGE_PHOTO));
    // The cache holds the picture at 264 x 216, covering it and centred: red left, blue right.
    const std::string cache = CustomCacheFile(*bob);
    const testsupport::ToolRun decoded = testsupport::RunTool({"djpeg", "-pnm", cache});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const std::string header = "P6\n264 216\n255\n";
    ASSERT_EQ(decoded.out.substr(0, header.size()), header);
    ASSERT_EQ(decoded.out.size(), header.size() + 264u * 216u * 3u);
    EXPECT_EQ(CachedPixel(decoded.out, header.size(), 10, 100), 0xFF0000u);
    EXPECT_EQ(CachedPixel(decoded.out, header.size(), 253, 100), 0x0000FFu);
    EXPECT_EQ(ctx.ownPictureSaves, 0);

    dlg.SendMessage(WM_COMMAND, 257, 0);
    EXPECT_EQ(bob->m_bCustomPicture, 0u);
    EXPECT_FALSE(fs::exists(cache));
    dlg.RestoreContactPicture(bob.Get());
    dlg.RestoreContactPicture(nullptr);
    EXPECT_EQ(bob->m_bCustomPicture, 0u);
    bob->Detach(&heard);
}

// A JPEG chosen for the own picture is saved on the server and cached nowhere; an undecodable file
// shows the box and changes nothing, a cancelled choice changes nothing and shows nothing.
TEST_F(PicturesTest, TheOwnPictureGoesToTheServerAndABadFileChangesNothing)
{
    picker.path = Made("halves.jpg", {"cjpeg", "-quality", "95"});
    dlg.SendMessage(WM_COMMAND, 246, 0);
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    ASSERT_EQ(me->m_Picture.GetSize().cx, 264);
    EXPECT_EQ(me->m_Picture.GetSize().cy, 216);
    EXPECT_EQ(ctx.ownPictureSaves, 1);
    EXPECT_TRUE(boxes.boxes.empty());

    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    picker.path = Write("broken.png", "not a picture at all");
    dlg.ChangePictureFromFile(bob.Get(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption + u": " + boxes.boxes[0].text, u"Velmo: The image could not be opened.");
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    picker.path.clear();
    dlg.ChangePictureFromFile(bob.Get(), nullptr);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(bob->m_bCustomPicture, 0u);
    EXPECT_TRUE(bob->m_Picture.IsEmpty());
    EXPECT_FALSE(fs::exists(CustomCacheFile(*bob)));
    EXPECT_EQ(ctx.ownPictureSaves, 1);
}

// A picture taken elsewhere for a contact is resized and cached; for the own
// jid it is the own picture, saved on the server.
TEST_F(PicturesTest, APictureTakenElsewhereIsResizedAndStored)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    BitmapCore taken;
    taken.Create(640, 480, 24);
    dlg.SetContactPicture(bob.Get(), taken);
    EXPECT_TRUE(taken.IsEmpty()) << "taken over";
    const testsupport::ToolRun decoded = testsupport::RunTool({"djpeg", "-pnm", CustomCacheFile(*bob)});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out.substr(0, 11), "P6\n264 216\n");

    BitmapCore own;
    own.Create(100, 100, 24);
    dlg.SetContactPicture(Contact(u"alice@velmo.test").Get(), own);
    EXPECT_EQ(GetSignedInUser()->m_Picture.GetSize().cy, 216);
    EXPECT_EQ(ctx.ownPictureSaves, 1);
}

// A received file offer is recorded in the files history; only an offer that was not delayed opens
// its pop-up, with the entry's id.
TEST_F(PicturesTest, ADelayedFileOfferIsOnlyRecorded)
{
    hist::CFilesMgr* files = hist::GetFilesMgr();
    ASSERT_NE(files, nullptr);
    const size_t before = files->GetCount();
    const std::u16string offer = u"<files tm='1' size_bytes='3' subj='hi' ujid='bob@velmo.test'>"
                                 u"<file size_bytes='3' name='a.txt' wid='w1'/></files>";
    CObjPtr<CGUIUsers> sender(new CGUIUsers);
    sender->SetAt(u"bob", Contact(u"bob@velmo.test"));
    dlg.HandleReceivedFiles(offer, sender.Get(), true);
    EXPECT_EQ(files->GetCount(), before + 1);
    EXPECT_TRUE(popups.empty());
    dlg.HandleReceivedFiles(offer, sender.Get(), false);
    ASSERT_EQ(files->GetCount(), before + 2);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->kind, 2);
    EXPECT_EQ(popups[0]->address, u"bob@velmo.test");
    EXPECT_TRUE(files->Find(popups[0]->text)) << win::Utf16ToUtf8(popups[0]->text);
    dlg.HandleReceivedFiles(u"<files", sender.Get(), false);
    EXPECT_EQ(files->GetCount(), before + 2);
}

} // namespace velmo_dlg_pictures_test
