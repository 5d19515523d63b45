// The main window's one-step handlers and small utilities on the offscreen platform: the end of the
// session, the display change, a video message to one contact, the call options, and the cells of its
// picture strips drawn and made into pictures.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/VMsgWnd.h"
#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "platform/audio/FakeAudio.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtLoop.h"
#include "runtime/RegSettings.h"
#include "testing/ScriptedHosts.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include <memory>
#include <vector>

namespace velmo_dlg_utilities_test {

namespace {

// A working window of the registry, so that leaving the program asks first.
struct DownloadFace : CModuleDownloadRecording {
    win::ui::Window* Window() override { return &window; }
    hist::CVCLRMgrEntry* Entry() const override { return nullptr; }
    bool Create() override { return true; }
    void StartDownload() override {}
    win::ui::Window window;
};

class VelmoDlgUtilities : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeVideoMessage = [this](int mode, hist::CVODMgrEntry* entry) {
            made.push_back(entry);
            return std::make_unique<CVMsgWnd>(mode, entry, fake);
        };
        ASSERT_TRUE(dlg.CreateModeless());
    }
    void TearDown() override
    {
        if (!dlg.IsDestroyed())
            dlg.DestroyWindow();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // The cell of a strip picture as it was loaded.
    static QImage Cell(UINT strip, int cells, int cell)
    {
        BitmapCore picture;
        EXPECT_TRUE(picture.LoadPngResource(nullptr, strip));
        const int width = picture.GetWidth() / cells;
        return picture.GetImage().copy(cell * width, 0, width, picture.GetHeight()).convertToFormat(QImage::Format_ARGB32);
    }

    apptest::UserFolders folders{"vutil"};
    win::ui::QtLoop qt;
    velmo_test::ScriptedDialogHost boxes;
    ModuleFactories saved;
    std::shared_ptr<audio::FakeBackend> fake = std::make_shared<audio::FakeBackend>();
    std::vector<hist::CVODMgrEntry*> made;
    apptest::ThreadCtxRelease release;
    CVelmoDlg dlg{nullptr, nullptr};
};

// The end of the session saves the window's placement and exits after the one question of the exit:
// declined, the window stays and the session is told it may not end; agreed, the window goes.
TEST_F(VelmoDlgUtilities, TheEndOfTheSessionSavesAndExitsUnlessTheUserDeclines)
{
    auto face = std::make_unique<DownloadFace>();
    face->window.show();
    OpenModuleWindow<CModuleDownloadRecording> open;
    open.object = face.get();
    open.id = face->window.GetSafeHwnd();
    open.window = &face->window;
    dlg.Modules().recordingDownloads.push_back(std::move(open));
    dlg.m_nPlaceWidth = 311;

    boxes.boxAnswer = IDNO;
    EXPECT_EQ(dlg.SendMessage(win::ui::WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_FALSE(dlg.IsDestroyed());
    CRegSettings key;
    ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", false));
    EXPECT_EQ(key.ReadDword(u"Width"), 311u);
    EXPECT_EQ(dlg.SendMessage(CVelmoDlg::kWmEndSession, 0, 0), 0);

    boxes.boxAnswer = IDYES;
    EXPECT_EQ(dlg.SendMessage(win::ui::WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(dlg.IsDestroyed());
    dlg.Modules().recordingDownloads.clear();
}

// The display change shows a visible window again; a hidden window stays hidden.
TEST_F(VelmoDlgUtilities, TheDisplayChangeShowsOnlyAVisibleWindowAgain)
{
    dlg.hide();
    dlg.SendMessage(WM_DISPLAYCHANGE, 32, 0);
    EXPECT_FALSE(dlg.isVisible());

    dlg.show();
    dlg.SendMessage(WM_DISPLAYCHANGE, 32, 0);
    EXPECT_TRUE(dlg.isVisible());
}

// 0x105E records a video message for exactly the contact it names; without one nothing opens.
TEST_F(VelmoDlgUtilities, TheVideoMessageRequestRecordsForThatContactOnly)
{
    dlg.SendMessage(CVelmoDlg::kMsgRecordVideoMessageTo, 0, 0);
    EXPECT_TRUE(made.empty());
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
    dlg.SendMessage(CVelmoDlg::kMsgRecordVideoMessageTo, 0, reinterpret_cast<LPARAM>(bob.Get()));
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(made[0] && made[0]->m_pUsers);
    EXPECT_EQ(made[0]->m_pUsers->GetCount(), 1u);
    EXPECT_NE(made[0]->m_pUsers->Lookup(u"bob"), nullptr);
}

// Without a call window the call options are bits of the call manager's control word; without a
// webcam no camera is in use, whatever windows hold it.
TEST_F(VelmoDlgUtilities, CallOptionsAndTheCameraWithoutACallWindow)
{
    DWORD& word = dlg.CallMgr().callControlMask;
    word = 0x0F;
    dlg.SetCallOption(false, 0x05);
    EXPECT_EQ(word, 0x0Au);
    dlg.SetCallOption(true, 0x30);
    EXPECT_EQ(word, 0x3Au);
    dlg.SetCameraInUseState(CVelmoDlg::kCameraVideoMessage, false);
    EXPECT_FALSE(dlg.IsCameraInUse(u""));
    EXPECT_FALSE(dlg.IsCameraInUse(u"USB Camera"));
}

// The icon strip's cells (78 of them) and the emoticon strip's (12) are drawn at a point from their
// own strip; a cell outside the strip draws nothing. A cell picture is the emoticon over a solid
// colour given as a COLORREF (red in the lowest byte), where the cell is transparent.
TEST_F(VelmoDlgUtilities, StripCellsAreDrawnAndMadeFromTheirStrips)
{
    struct Case {
        UINT strip;
        int cells, cell;
        bool twelve;
    };
    for (const Case c : {Case{832, 78, 0, false}, Case{832, 78, 77, false}, Case{835, 12, 11, true}, Case{835, 12, 3, true}}) {
        SCOPED_TRACE(testing::Message() << c.strip << " cell " << c.cell);
        QImage canvas(60, 40, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            EXPECT_TRUE(c.twelve ? dlg.DrawIconFromStrip12(c.cell, p, 7, 5) : dlg.DrawIconFromStrip(p, 7, 5, c.cell));
        }
        const QImage cell = Cell(c.strip, c.cells, c.cell);
        ASSERT_FALSE(cell.isNull());
        EXPECT_EQ(canvas.copy(7, 5, cell.width(), cell.height()), cell);
        EXPECT_EQ(canvas.pixel(7 + cell.width(), 5), 0u) << "nothing beside the cell";
    }
    QImage canvas(60, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        EXPECT_FALSE(dlg.DrawIconFromStrip(p, 0, 0, 78));
        EXPECT_FALSE(dlg.DrawIconFromStrip(p, 0, 0, -1));
        EXPECT_FALSE(dlg.DrawIconFromStrip12(12, p, 0, 0));
    }
    EXPECT_EQ(canvas, [] {
        QImage empty(60, 40, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
    }());

    BitmapCore picture;
    ASSERT_TRUE(dlg.MakeStripCellBitmap(4, 0x0000FF, picture));
    const QImage made = picture.GetImage();
    const QImage cell = Cell(835, 12, 4);
    ASSERT_EQ(made.size(), cell.size());
    EXPECT_EQ(qAlpha(cell.pixel(0, 0)), 0) << "the strip's corner is transparent";
    EXPECT_EQ(QColor(made.pixel(0, 0)), QColor(255, 0, 0)) << "the background shows there";
    const QPoint middle(cell.width() / 2, cell.height() / 2);
    EXPECT_EQ(QColor(made.pixel(middle)).rgb(), QColor(cell.pixel(middle)).rgb());
    EXPECT_FALSE(dlg.MakeStripCellBitmap(12, 0, picture));
}

} // namespace

} // namespace velmo_dlg_utilities_test
