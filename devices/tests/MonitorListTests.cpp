// The chooser's monitor list: listing order, kinds, ids and the look-ups call control makes.
#include "devices/MonitorList.h"

#include <gtest/gtest.h>

namespace {

video::ScreenMonitor Mon(const char16_t* name, LONG left, bool primary)
{
    return {name, {left, 0, left + 1920, 1080}, {left, 0, left + 1920, 1080}, primary};
}

TEST(MonitorList, IdsKindsAndSelectionFollowTheListingOrder)
{
    struct Case {
        const char* what;
        std::vector<video::ScreenMonitor> found;
        int active;
        int choice1, choice2; // the id GetSelectedMonitorId gives for choice 1 and 2
        int primaries;
    } cases[] = {
        {"none", {}, 0, 0, 0, 0},
        {"one monitor", {Mon(u"DP-1", 0, true)}, 1, 1, 1, 1},
        {"one monitor the server does not mark", {Mon(u"DP-1", 0, false)}, 1, 1, 1, 1},
        {"primary first", {Mon(u"DP-1", 0, true), Mon(u"HDMI-1", 1920, false)}, 2, 1, 2, 1},
        {"primary second", {Mon(u"DP-1", 0, false), Mon(u"HDMI-1", 1920, true)}, 2, 2, 1, 1},
        {"three, primary first", {Mon(u"A", 0, true), Mon(u"B", 1920, false), Mon(u"C", 3840, false)}, 3, 1, 2, 1},
        {"none marked: the first is primary", {Mon(u"A", 0, false), Mon(u"B", 1920, false)}, 2, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMonitorList list;
        list.choice = 2;
        list.SetMonitors(c.found, u":5");
        EXPECT_EQ(list.choice, 1) << "every enumeration starts with the primary kind";
        EXPECT_EQ(list.GetActivMonitors(), c.active);
        EXPECT_EQ(list.CountOf(CMonitorList::kPrimary), c.primaries);
        EXPECT_EQ(list.GetSelectedMonitorId(), c.choice1);
        list.choice = 2;
        EXPECT_EQ(list.GetSelectedMonitorId(), c.choice2);
        for (size_t i = 0; i < c.found.size(); ++i) {
            EXPECT_EQ(list.Monitors()[i].id, static_cast<int>(i) + 1);
            EXPECT_EQ(list.GetMonitorNameById(static_cast<int>(i) + 1), c.found[i].deviceName);
            EXPECT_EQ(list.Monitors()[i].m_strAdapterName, u":5");
        }
    }
}

TEST(MonitorList, UnknownIdsGiveErrorNumAndLongNamesStayWhole)
{
    CMonitorList list;
    std::vector<video::ScreenMonitor> found;
    for (int i = 1; i <= 12; ++i) {
        std::u16string name = u"DISPLAY";
        for (char c : std::to_string(i))
            name.push_back(static_cast<char16_t>(c));
        found.push_back(Mon(i == 1 ? u"DISPLAY1" : u"", 0, i == 1));
        found.back().deviceName = name;
    }
    list.SetMonitors(found, u":0");
    EXPECT_EQ(list.GetMonitorNameById(0), u"ERROR_NUM");
    EXPECT_EQ(list.GetMonitorNameById(-1), u"ERROR_NUM");
    EXPECT_EQ(list.GetMonitorNameById(13), u"ERROR_NUM");
    EXPECT_EQ(list.GetMonitorNameById(10), u"DISPLAY10");
    EXPECT_EQ(list.GetMonitorNameById(12), u"DISPLAY12");
    EXPECT_EQ(list.GetActivMonitors(), 12);
}

} // namespace
