// The picture control drawn into an offscreen image: the picture, frame and rings, overlays and the
// status icon chosen from made-up main-window images whose pixels say which one was drawn.
#include "model/GUIUserPic.h"
#include "model/GUIUsers.h"
#include "testing/ScriptedHosts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage Solid(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

QColor IconColour(int i) { return QColor(10 + 30 * i, 200 - 20 * i, 7 * i); }

class UserPicControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.xmppConnected = true;
        defaultPic.CreateFromImage(Solid(10, 10, Qt::gray));
        dim.CreateFromImage(Solid(10, 10, Qt::blue));
        pending.CreateFromImage(Solid(10, 10, Qt::green));
        QImage strip(70, 10, QImage::Format_RGB32);
        for (int i = 0; i < 7; ++i)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    strip.setPixelColor(i * 10 + x, y, IconColour(i));
        statusStrip.CreateFromImage(strip);
        host.images.defaultPicSmall = host.images.defaultPicLarge = &defaultPic;
        host.images.dimSmall = host.images.dimLarge = &dim;
        host.images.pendingSmall = host.images.pendingLarge = &pending;
        host.images.statusStrips[0] = host.images.statusStrips[1] = host.images.statusStrips[2] = &statusStrip;
        user = CObjPtr<CGUIUser>(new CGUIUser);
        user->SetJid(u"bob@velmo.com");
        user->m_Picture.CreateFromImage(Solid(88, 72, Qt::red));
        user->m_nPresence = PRESENCE_ONLINE;
    }
    QImage Render(CGUIUserPicBase& pic)
    {
        QImage canvas = Solid(200, 200, Qt::white);
        QPainter p(&canvas);
        pic.Draw(p);
        return canvas;
    }

    velmo_test::ScopedMainDlgHost host;
    BitmapCore defaultPic, dim, pending, statusStrip;
    CObjPtr<CGUIUser> user;
};

TEST_F(UserPicControl, PictureFrameAndStatusIcon)
{
    CGUIUserPic pic;
    pic.Place(user.Get(), 50, 50);
    EXPECT_EQ(pic.GetPictureRect(), QRect(50, 50, 88, 72));
    EXPECT_EQ(pic.GetStatusIconRect(statusStrip), QRect(50 + 88 - 5 - 1, 48, 10, 10));

    struct Row {
        int presence;
        DWORD exact;
        int icon;
    } rows[] = {{5, 0, 5}, {2, 0, 2}, {3, 0, 0}, {3, 1, 3}, {-1, 0, 0}, {-2, 1, 0}, {4, 0, 4}, {1, 0, 1}};
    for (const Row& r : rows) {
        user->m_nPresence = r.presence;
        pic.m_dwShowExactState = r.exact;
        const QImage out = Render(pic);
        EXPECT_EQ(out.pixelColor(136, 52), IconColour(r.icon)) << r.presence << " exact " << r.exact;
    }
    user->m_nPresence = PRESENCE_ONLINE;
    QImage out = Render(pic);
    EXPECT_EQ(out.pixelColor(90, 100), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(49, 100), QColor(0x66, 0x66, 0x66)) << "frame one pixel outside";
    EXPECT_EQ(out.pixelColor(48, 100), QColor(Qt::white));

    // Frame colours are Windows COLORREF values (0x00BBGGRR).
    pic.m_dwStyle = PIC_STYLE_FRAME | PIC_STYLE_FRAME_DARK | PIC_STYLE_88X72;
    EXPECT_EQ(Render(pic).pixelColor(49, 100), QColor(0x51, 0x45, 0x23));
    pic.m_dwStyle = PIC_STYLE_FRAME | PIC_STYLE_FRAME_LIGHT | PIC_STYLE_88X72;
    EXPECT_EQ(Render(pic).pixelColor(49, 100), QColor(0xEA, 0xBD, 0x3A));
    pic.m_dwStyle = PIC_STYLE_RINGS | PIC_STYLE_FRAME | PIC_STYLE_88X72;
    out = Render(pic);
    EXPECT_EQ(out.pixelColor(49, 100), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(out.pixelColor(48, 100), QColor(0xBE, 0xCA, 0xD3));
    EXPECT_EQ(out.pixelColor(47, 100), QColor(0xF4, 0xF4, 0xF4));
    EXPECT_EQ(out.pixelColor(46, 100), QColor(0xFA, 0xFA, 0xFA));
    EXPECT_EQ(out.pixelColor(136, 52), QColor(Qt::red)) << "no status icon without style 0x2";
}

TEST_F(UserPicControl, OverlaysDefaultPictureAndNoMainWindow)
{
    CGUIUserPicBase pic;
    pic.m_dwStyle = 0; // 34 x 28, no decorations
    pic.Place(user.Get(), 10, 10);
    EXPECT_EQ(pic.GetPictureRect().size(), QSize(34, 28));
    EXPECT_EQ(Render(pic).pixelColor(20, 20), QColor(Qt::red));
    user->m_bPictureVisible = 0; // hidden by its owner and not a contact: the default picture
    EXPECT_EQ(Render(pic).pixelColor(20, 20), QColor(Qt::gray));
    user->m_dwSubscription = 0x4;
    EXPECT_EQ(Render(pic).pixelColor(20, 20), QColor(Qt::red));

    pic.m_dwStyle = PIC_STYLE_PRESENCE;
    user->m_nPresence = PRESENCE_OFFLINE;
    EXPECT_EQ(Render(pic).pixelColor(20, 20), QColor(Qt::blue)) << "offline dims";
    user->m_nPresence = PRESENCE_ONLINE;
    host.xmppConnected = false;
    EXPECT_EQ(Render(pic).pixelColor(20, 20), QColor(Qt::blue)) << "no connection dims";
    host.xmppConnected = true;
    user->m_dwSubscription = 0x4 | 0x8;
    EXPECT_EQ(Render(pic).pixelColor(20, 20), QColor(Qt::green)) << "pending";

    host.dlg = nullptr;
    EXPECT_EQ(Render(pic).pixelColor(20, 20), QColor(Qt::white)) << "nothing without a main window";
}

TEST_F(UserPicControl, ChangesOfPictureOrPresenceRedrawTheControl)
{
    CGUIUserPic pic;
    std::vector<QRect> areas;
    pic.SetOwner([&](const QRect& r) { areas.push_back(r); });
    pic.Place(user.Get(), 50, 50);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], QRect(49, 49, 90, 74));
    areas.clear();
    user->NotifyChanged(USER_CHANGE_PHOTO);
    EXPECT_EQ(areas.size(), 2u);
    areas.clear();
    user->NotifyChanged(USER_CHANGE_STATUS);
    EXPECT_EQ(areas.size(), 2u);
    areas.clear();
    pic.m_dwStyle &= ~PIC_STYLE_PRESENCE;
    user->NotifyChanged(USER_CHANGE_STATUS);
    user->NotifyChanged(USER_CHANGE_NAME);
    EXPECT_TRUE(areas.empty());
    pic.SetUser(nullptr);
    user->NotifyChanged(USER_CHANGE_PHOTO);
    EXPECT_TRUE(areas.empty());
}

TEST_F(UserPicControl, TimerTicksStepTheSharedAnimationFrameAndRedraw)
{
    CGUIUserPic first, second;
    std::vector<QRect> areas;
    first.SetOwner([&](const QRect& r) { areas.push_back(r); });
    first.Place(user.Get(), 50, 50);
    second.Place(user.Get(), 10, 10);
    host.images.waitingFrames = 3;

    // Without an animated picture the counter still steps; nothing is selected.
    first.OnTimer();
    EXPECT_EQ(host.images.waitingFrame, 1);
    EXPECT_TRUE(host.selectedFrames.empty());

    // Both controls step one counter, which wraps at the frame count; the frame already shown is not
    // selected again.
    host.shownFrame = 0;
    areas.clear();
    first.OnTimer();  // 2
    second.OnTimer(); // 0
    first.OnTimer();  // 1
    host.shownFrame = 2;
    second.OnTimer(); // 2, already shown
    EXPECT_EQ(host.selectedFrames, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(host.images.waitingFrame, 2);
    ASSERT_EQ(areas.size(), 4u) << "each tick of the first control redraws its picture and status icon";
    EXPECT_EQ(areas[0], QRect(49, 49, 90, 74));

    // A counter left out of range starts again at the first frame; no frames, no stepping.
    host.images.waitingFrame = 7;
    first.OnTimer();
    EXPECT_EQ(host.images.waitingFrame, 0);
    host.images.waitingFrames = 0;
    first.OnTimer();
    EXPECT_EQ(host.images.waitingFrame, 0);
    EXPECT_EQ(host.selectedFrames.back(), 0);
}

} // namespace

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A picture control that goes away on one thread while its contact reports changes from another: the
// control leaves the contact before its own parts (the owner's redraw call) go, so that no report
// reaches a half-destroyed control. Run under ThreadSanitizer this finds a late detach.
TEST(UserPicControlThreads, DestroyedWhileItsContactNotifiesFromAnotherThread)
{
    CObjPtr<CGUIUser> user(new CGUIUser);
    user->SetJid(u"bob@velmo.com");
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop.load())
            user->NotifyChanged(USER_CHANGE_STATUS);
    });
    std::atomic<int> redraws{0};
    for (int i = 0; i < 300; ++i) {
        auto pic = std::make_unique<CGUIUserPic>();
        pic->m_dwStyle = PIC_STYLE_PRESENCE;
        auto count = std::make_shared<std::atomic<int>>(0);
        pic->SetOwner([count, &redraws](const QRect&) {
            count->fetch_add(1);
            redraws.fetch_add(1);
        });
        pic->SetUser(user.Get());
        // Goes while reports keep arriving: once one reached it (bounded).
        for (int spin = 0; spin < 1000000 && count->load() == 0; ++spin)
            std::this_thread::yield();
    }
    stop = true;
    notifier.join();
    EXPECT_GT(redraws.load(), 0);
    EXPECT_EQ(user->GetObserverCount(), 0u);
}

} // namespace
