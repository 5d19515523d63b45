// The phone-book update window and the save-number pane on the offscreen platform, with the scripted
// main window. Skin pictures are flat colours made from their numbers, so a pixel tells which picture
// was drawn.
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/VCard.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/DialerMessages.h"
#include "rosterui/PhoneBookUpdateDlg.h"
#include "rosterui/SavePhoneDlg.h"
#include "rosterui/tests/StoreTestSupport.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "rosterui/tests/PictureProbes.h"
#include "testing/ScriptedHosts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <string>
#include <vector>

namespace phone_book_update_dlg_tests {

using namespace win::ui;

namespace {


using picture_probes::Colour;
using picture_probes::Near;
using picture_probes::Skin;

class CountingRetry final : public CPhoneBookRetryAction {
public:
    explicit CountingRetry(int* count) : CPhoneBookRetryAction(nullptr), m_count(count) {}
    void Retry() override { ++*m_count; }

private:
    int* m_count;
};

class UpdateDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&loop);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        dlg = new CPhoneBookUpdateDlg;
        ASSERT_TRUE(dlg->CreateModeless());
        dlg->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (dlg && !dlg->IsDestroyed())
            dlg->DestroyWindow();
        delete dlg.data();
        SetProcessGuiLoop(nullptr);
    }
    // The body's (x, y) in the grabbed window.
    QPoint Body(int x, int y) const
    {
        RECT b{};
        dlg->GetBodyRect(&b);
        const QMargins in = dlg->NonClientInsets();
        return QPoint(b.left + in.left() + x, b.top + in.top() + y);
    }
    QImage Grab()
    {
        dlg->repaint();
        return dlg->grab().toImage();
    }
    // Whether the band of the body from `top` to `bottom` holds dark (text) pixels.
    bool Inked(const QImage& image, int top, int bottom)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < CPhoneBookUpdateDlg::kBodyWidth; ++x) {
                const QPoint p = Body(x, y);
                if (qGray(image.pixel(p)) < 90)
                    return true;
            }
        return false;
    }
    static CObjPtr<CPhoneBookUIState> State(int value, CPhoneBookRetryAction* action = nullptr)
    {
        return CObjPtr<CPhoneBookUIState>(new CPhoneBookUIState(value, action));
    }

    QtLoop loop;
    velmo_test::ScopedMainDlgHost host;
    QPointer<CPhoneBookUpdateDlg> dlg;
};

} // namespace

TEST_F(UpdateDlgTest, UpdatingShowsTheRunningAnimationAndFailingTheErrorWithRetry)
{
    EXPECT_EQ(dlg->width(), CPhoneBookUpdateDlg::kBodyWidth + 2 * dlg->m_nFrameWidth);
    EXPECT_EQ(dlg->height(), CPhoneBookUpdateDlg::kBodyHeight + dlg->m_nCaptionHeight + dlg->m_nFrameHeight);

    dlg->SetState(State(CPhoneBookUIState::kSent).Get());
    EXPECT_TRUE(dlg->GetAnimation().isVisible()) << dlg->isVisible() << dlg->GetAnimation().isVisibleTo(dlg);
    EXPECT_TRUE(dlg->GetAnimation().m_bRunning);
    EXPECT_EQ(dlg->GetAnimation().m_nFrameDelay, 200u);
    EXPECT_FALSE(dlg->GetRetry().isEnabled());
    QImage image = Grab();
    EXPECT_TRUE(Inked(image, 80, 95));
    EXPECT_FALSE(Inked(image, 96, 138));
    // A frame of the animation where the error picture goes.
    const QColor shown(image.pixel(Body(100, 40)));
    bool animationFrame = false;
    for (int f = 0; f < 4; ++f)
        animationFrame = animationFrame || Near(shown, Skin(CPhoneBookUpdateDlg::kAnimationGif, f));
    EXPECT_TRUE(animationFrame) << shown.name().toStdString();
    // The bottom band: two gradients.
    EXPECT_PIXEL(image, Body(20, 139).x(), Body(20, 139).y(), Colour(0xD4D4D4));
    EXPECT_PIXEL(image, Body(20, 152).x(), Body(20, 152).y(), Colour(0x525252));
    EXPECT_PIXEL(image, Body(20, 164).x(), Body(20, 164).y(), Colour(0x6D6D6D));
    EXPECT_PIXEL(image, Body(20, 60).x(), Body(20, 60).y(), Colour(0xF0F0F0));

    int retries = 0;
    dlg->SetState(State(CPhoneBookUIState::kFailed, new CountingRetry(&retries)).Get());
    EXPECT_FALSE(dlg->GetAnimation().isVisible());
    EXPECT_FALSE(dlg->GetAnimation().m_bRunning);
    EXPECT_TRUE(dlg->GetRetry().isEnabled());
    image = Grab();
    EXPECT_PIXEL(image, Body(100, 40).x(), Body(100, 40).y(), Skin(CPhoneBookUpdateDlg::kErrorPicture));
    EXPECT_TRUE(Inked(image, 96, 110)); // the second line of the failure text
    QTest::mouseClick(&dlg->GetRetry(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(retries, 1);

    // Another value changes nothing.
    dlg->SetState(State(7).Get());
    EXPECT_TRUE(dlg->GetRetry().isEnabled());
    EXPECT_FALSE(dlg->GetAnimation().isVisible());
    // Retry without a retry action does nothing.
    dlg->SetState(State(CPhoneBookUIState::kFailed).Get());
    QTest::mouseClick(&dlg->GetRetry(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(retries, 1);
}

TEST_F(UpdateDlgTest, TheDoneStateClosesTheWindowWhichTellsTheMainWindow)
{
    dlg->SetState(State(CPhoneBookUIState::kSent).Get());
    Window* window = dlg.data();
    dlg->SetState(State(CPhoneBookUIState::kApplied).Get());
    ASSERT_TRUE(dlg->IsDestroyed());
    ASSERT_EQ(host.moduleClosings.size(), 1u);
    EXPECT_EQ(host.moduleClosings[0].first, CPhoneBookUpdateDlg::kModuleId);
    EXPECT_EQ(host.moduleClosings[0].second, reinterpret_cast<LPARAM>(window));
}

TEST_F(UpdateDlgTest, AStateHeldBeforeTheWindowExistsIsShownWhenItIsMade)
{
    QPointer<CPhoneBookUpdateDlg> later = new CPhoneBookUpdateDlg;
    int retries = 0;
    later->SetState(State(CPhoneBookUIState::kFailed, new CountingRetry(&retries)).Get());
    ASSERT_TRUE(later->CreateModeless());
    EXPECT_TRUE(later->GetRetry().isEnabled());
    EXPECT_FALSE(later->GetAnimation().isVisible());
    later->DestroyWindow();
    delete later.data();
}

namespace {

// The pane inside a panel inside a dialer that records what the pane tells it; the store on a
// database of the test's own, its validation of inserts recorded. A save that reaches the store goes
// on to the web service: the app tests follow it there with the service's stand-in.
class Dialer : public Window {
public:
    struct Got {
        UINT message;
        CObjPtr<CGUIUser> contact;
        LPARAM dialNow;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DIALER_UTILS_CLOSED || message == WM_PHONEBOOK_ENTRY_PICKED)
            got.push_back({message, CObjPtr<CGUIUser>(reinterpret_cast<CGUIUser*>(wParam)), lParam});
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<Got> got;
};

class Validations : public CExtendedRosterObserver {
public:
    void OnDBPhoneBookValidateInsert(CGUIUsers* first, CGUIUsers*, DWORD) override { inserts.emplace_back(first); }
    std::vector<CObjPtr<CGUIUsers>> inserts;
};

class SavePaneTest : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetProcessGuiLoop(&loop);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        ASSERT_NO_FATAL_FAILURE(store.Open(m_dir));
        mgr = CExtendedRosterMgr::GetInstance();
        mgr->Attach(&validations);
        dialer.resize(240, 400);
        panel.setParent(&dialer);
        panel.setGeometry(3, 194, 227, 200);
        ASSERT_TRUE(pane.Create(&panel));
        pane.setGeometry(0, 0, 227, 90);
        dialer.show();
        pane.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        mgr->Detach(&validations);
        pane.DestroyWindow();
        mgr = nullptr;
        store.Close();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    void Type(const QString& text)
    {
        QTest::keyClicks(pane.GetNameEdit().Editor(), text);
    }
    void Save() { QTest::mouseClick(&pane.GetSaveButton(), Qt::LeftButton, {}, QPoint(50, 13)); }
    QtLoop loop;
    GuiTaskQueue queue{loop};
    velmo_test::ScopedMainDlgHost host;
    storetest::TestStore store;
    CObjPtr<CExtendedRosterMgr> mgr;
    Validations validations;
    Dialer dialer;
    Window panel;
    CSavePhoneDlg pane;
};

} // namespace

TEST_F(SavePaneTest, ABlankNameCannotBeSavedAndHidingForgetsTheName)
{
    EXPECT_FALSE(pane.GetSaveButton().isEnabled());
    ASSERT_EQ(pane.GetKindList().GetCount(), 3);
    EXPECT_EQ(pane.GetKindList().GetCurSel(), CSavePhoneDlg::kDefaultKindIndex);
    const std::u16string kinds[] = {u"Mobile", u"Home", u"Office"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pane.GetKindList().GetLBText(i), kinds[i]);
        EXPECT_EQ(pane.GetKindList().GetItemData(i), i);
    }
    Type("   ");
    EXPECT_FALSE(pane.GetSaveButton().isEnabled());
    Type(" Ann");
    EXPECT_TRUE(pane.GetSaveButton().isEnabled());
    pane.hide();
    pane.show();
    EXPECT_EQ(pane.GetNameEdit().GetWindowText(), u"");
    EXPECT_FALSE(pane.GetSaveButton().isEnabled());
}

TEST_F(SavePaneTest, WhileAnUpdateIsOnItsWayTheMainWindowIsAskedAndNothingIsSaved)
{
    host.phoneBookAnswer = 1;
    Type("Cid");
    pane.SetNumber(u"+12125550100");
    Save();
    EXPECT_EQ(host.phoneBookOffers, 1);
    EXPECT_TRUE(dialer.got.empty());
    EXPECT_EQ(pane.GetNameEdit().GetWindowText(), u"Cid");
    storetest::TestStore::Drain();
    QCoreApplication::processEvents();
    EXPECT_TRUE(validations.inserts.empty());
}

// The store refuses every insert here (its phone book is full, so nothing goes on to the web service,
// which the app tests stand in for): the pane still hands the entry to the dialer.
TEST_F(SavePaneTest, ASaveStoresTheNameAsTypedWithTheChosenKindThenHandsTheEntryToTheDialer)
{
    velmo_test::ScriptedDialogHost boxes;
    const int32_t limit = mgr->GetPhoneBookLimit();
    mgr->SetPhoneBookLimit(0);
    struct Case {
        const char* name;
        int chosen; // the kind list's index picked before saving; -1: left as it is
        int kind;
        const char* stored; // the card keeps its display name without blanks at either end
    };
    for (const Case& c : {Case{" Ann", -1, PHONE_HOME, "Ann"}, Case{"Bob ", 2, PHONE_OFFICE, "Bob"},
                          Case{"Cid", 0, PHONE_MOBILE, "Cid"}}) {
        SCOPED_TRACE(c.name);
        validations.inserts.clear();
        dialer.got.clear();
        pane.SetNumber(u"+12125550100");
        Type(c.name);
        if (c.chosen >= 0)
            pane.GetKindList().SetCurSel(c.chosen);
        Save();
        storetest::TestStore::Drain();
        QCoreApplication::processEvents();

        // The store validates one new phone-book contact with its name and one default number.
        ASSERT_EQ(validations.inserts.size(), 1u);
        ASSERT_TRUE(validations.inserts[0]);
        ASSERT_EQ(validations.inserts[0]->GetCount(), 1u);
        const CObjPtr<CGUIUser> saved = validations.inserts[0]->GetAt(0);
        EXPECT_TRUE(saved->IsPhoneBookUser());
        EXPECT_EQ(win::Utf16ToUtf8(saved->GetDisplayName()), c.stored);
        ASSERT_EQ(saved->m_ExtraData.GetCount(), 1u);
        const CObjPtr<CGUIUser::CUserExtraData> number = saved->m_ExtraData.GetAt(0);
        EXPECT_EQ(number->m_sNumber, u"+12125550100");
        EXPECT_EQ(number->m_nType, c.kind);
        EXPECT_EQ(number->m_bIsDefault, 1u);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(win::Utf16ToUtf8(boxes.boxes[0].caption), "Phone book contacts");
        boxes.boxes.clear();

        // The dialer: the keypad back, then the new entry as its target, not dialled.
        ASSERT_EQ(dialer.got.size(), 2u);
        EXPECT_EQ(dialer.got[0].message, static_cast<UINT>(WM_DIALER_UTILS_CLOSED));
        EXPECT_EQ(dialer.got[1].message, static_cast<UINT>(WM_PHONEBOOK_ENTRY_PICKED));
        EXPECT_EQ(dialer.got[1].contact.Get(), saved.Get());
        EXPECT_EQ(dialer.got[1].dialNow, 0);

        // The pane starts afresh, also when it is shown again later.
        EXPECT_EQ(pane.GetNameEdit().GetWindowText(), u"");
        EXPECT_EQ(pane.GetKindList().GetCurSel(), CSavePhoneDlg::kDefaultKindIndex);
        EXPECT_FALSE(pane.GetSaveButton().isEnabled());
        pane.hide();
        pane.show();
        EXPECT_EQ(pane.GetKindList().GetCurSel(), CSavePhoneDlg::kDefaultKindIndex);
    }
    mgr->SetPhoneBookLimit(limit);
}

} // namespace phone_book_update_dlg_tests
