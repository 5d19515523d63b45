// The chat-line pop-up of the assembled program draws the line's emoticons with the main window's own
// emoticon strip: two lines that differ only in their emoticon draw differently where it stands, and
// an emoticon draws something where an empty line draws nothing.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/PopDlg.h"
#include "model/GUIUsers.h"
#include "runtime/SettingsReg.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <string>

namespace popup_emoticons_wiring_test {

namespace {

constexpr int kChatLinePopup = 3;

class PopupEmoticonsWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CurrentModuleFactories();
        ProgramEdges edges;
        edges.playSound = [](UINT) {}; // the test machine has no sound server
        AssembleProgram(edges);
        InitContactModel();
        CSettingsReg::CNotifications notify;
        notify.Reset();
        ASSERT_TRUE(notify.Save());
        CSettingsReg::CGeneral general;
        general.Reset();
        general.ShowEmoticons = TRUE;
        ASSERT_TRUE(general.Save());
    }
    void TearDown() override
    {
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetUserDirectory().RemoveAll();
    }
    // The chat-line pop-up of bob's `line` as it draws itself, where its line stands (the strip from
    // x 40 to the right edge, y 82 to 107); null when no pop-up opened.
    QImage LineOfPopup(CVelmoDlg& dlg, const std::u16string& line)
    {
        int created = 0;
        CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.test", created, true);
        CObjPtr<CGUIUsers> from(new CGUIUsers);
        from->SetAt(bob->GetUserName(), bob);
        auto* pop = dynamic_cast<CPopDlg*>(dlg.ShowModule(MODULE_POP_DLG, from.Get(), line, nullptr, kChatLinePopup,
                                                          u"", 0));
        if (!pop)
            return {};
        const QImage whole = pop->grab().toImage();
        pop->SendMessage(WM_CLOSE, 0, 0);
        QApplication::processEvents();
        return whole.copy(40, 82, whole.width() - 49, 26);
    }

    apptest::UserFolders folders{"vpopemo"};
    ModuleFactories saved;
    velmo_test::ScriptedDialogHost boxes;
};

TEST_F(PopupEmoticonsWiring, TheChatLinePopupDrawsItsEmoticonsFromTheMainWindowsStrip)
{
    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    CVelmoDlg* dlg = host.MainDlg();
    ASSERT_NE(dlg, nullptr);

    const QImage smile = LineOfPopup(*dlg, u":)");
    const QImage sad = LineOfPopup(*dlg, u":(");
    const QImage empty = LineOfPopup(*dlg, u"");
    ASSERT_FALSE(smile.isNull()) << "no pop-up opened";
    ASSERT_FALSE(sad.isNull());
    ASSERT_FALSE(empty.isNull());
    EXPECT_NE(smile, empty) << "the emoticon draws nothing";
    EXPECT_NE(smile, sad) << "two emoticons draw alike";

    dlg->DestroyWindow();
    QApplication::processEvents();
}

} // namespace

} // namespace popup_emoticons_wiring_test
