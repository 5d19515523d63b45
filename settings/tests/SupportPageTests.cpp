// The support page over real stores: the debug-logging switch as the logging code reads it (the
// marker exactly) in the registry and in Config.ini, Send deciding on the box as it is, the log folder
// shown and opened, and the support link's command for the main window.
#include "model/DebugLogging.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "settings/PageSupport.h"
#include "settings/tests/PageTestSupport.h"

#include <algorithm>
#include <filesystem>

using namespace settingstest;

namespace {

class SupportPage : public PageFixture, public ::testing::WithParamInterface<Store> {
protected:
    static void StoreLogs(const std::u16string& value)
    {
        CRegSettings s;
        ASSERT_TRUE(s.OpenSection(u"General", true, KEY_ALL_ACCESS));
        ASSERT_TRUE(s.WriteString(u"Logs", value));
    }
    static std::u16string StoredLogs()
    {
        CRegSettings s;
        if (!s.OpenSection(u"General", false, KEY_READ))
            return u"(no group)";
        std::u16string value;
        s.ReadString(u"Logs", value, u"(none)");
        return value;
    }
    CPageSupport* OpenPage()
    {
        Open();
        if (!dlg)
            return nullptr;
        dlg->SelectPage(14);
        return Page<CPageSupport>(14);
    }
    static std::u16string Marker() { return win::Utf8ToUtf16(kLogEnableMarker); }
};

} // namespace

TEST_P(SupportPage, TheSwitchFollowsTheMarkerAndSavesIt)
{
    UseStore(GetParam());
    std::u16string upper = Marker();
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; });
    ASSERT_NE(upper, Marker());
    StoreLogs(upper);
    CPageSupport* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->LoggingBox().GetCheck(), BST_CHECKED) << "another letter case is off";
    EXPECT_EQ(page->FolderEdit().GetWindowText(), win::Utf8ToUtf16(Home() + "/.local/share/Velmo Details/Logs"));
    Click(page->LoggingBox());
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredLogs(), Marker());
    EXPECT_TRUE(IsDebugLoggingEnabled());

    page = OpenPage();
    EXPECT_EQ(page->LoggingBox().GetCheck(), BST_CHECKED);
    Click(page->LoggingBox());
    Save();
    EXPECT_EQ(StoredLogs(), u"(none)") << "the value is removed";
    EXPECT_FALSE(IsDebugLoggingEnabled());
}

INSTANTIATE_TEST_SUITE_P(Stores, SupportPage, ::testing::Values(Store::Registry, Store::Ini), StoreName);

TEST_F(PageFixture, SupportPageSendDecidesOnTheBoxAsItIs)
{
    UseStore(Store::Registry);
    Open();
    dlg->SelectPage(14);
    auto* page = Page<CPageSupport>(14);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->LoggingBox().GetCheck(), BST_CHECKED);
    // Off: the tall box explains how to make logs; nothing goes to the main window.
    Click(page->SendButton());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Text(boxes.boxes[0].caption), "Send log files");
    EXPECT_TRUE(boxes.boxes[0].tall);
    EXPECT_EQ(Text(boxes.boxes[0].text).rfind("In order to send logs, check the 'Enable debug logging' option", 0), 0u);
    EXPECT_TRUE(TakeEvents().empty());
    // Checked but not saved: the send-logs window all the same.
    Click(page->LoggingBox());
    Click(page->SendButton());
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(observer.payloads.back(), "module 48 0");
    // The support link: the main window's Support command, sent to itself.
    const size_t before = observer.types.size();
    QTest::mouseClick(&page->GetSupportLink(), Qt::LeftButton, {}, QPoint(4, 6));
    ASSERT_EQ(observer.types.size(), before + 1);
    EXPECT_EQ(observer.types.back(), EvtId::CEvGEN_PostMessage);
    // The folder link makes the folder before it is opened (by no program: the test's desktop has none).
    env.Set("XDG_DATA_DIRS", dir.Path() + "/no-desktop");
    const std::string folder = win::Utf16ToUtf8(page->FolderEdit().GetWindowText());
    ASSERT_FALSE(std::filesystem::exists(folder));
    QTest::mouseClick(&page->OpenFolderLink(), Qt::LeftButton, {}, QPoint(4, 6));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}
