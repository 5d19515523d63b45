// The four watch-together and ad metrics as the player fills them, read back through Python's JSON
// parser: each attribute object in the order the analytics service reads, a fresh event's defaults,
// and texts with quotes that still give valid JSON.
#include "vcalldlg/web/tests/PlayerFixture.h"

#include "model/ClientMetric.h"
#include "services/MetricEvents.h"

#include <gtest/gtest.h>

using namespace player_test;

TEST(PlayerMetrics, EachEventKeepsItsAttributeOrderAndItsTextsStayJson)
{
    auto select = NewClientMetric<CMetricEvent_WTSelectVideo>();
    select->m_strConfID = "c\"1";
    select->m_strCallerStatus = "Init";
    select->m_strWatchVidType = "YouTube";
    select->m_nPartsCount = 3;
    select->m_strURL = "ab\"c\\d";
    select->m_nErrCode = 150;
    auto ended = NewClientMetric<CMetricEvent_WTVideoEnded>();
    ended->m_strConfID = "c1";
    ended->m_nPartsCount = 2;
    ended->m_strURL = "abc";
    ended->m_nDuration = 65;
    ended->m_nTimelinePublish = 1;
    auto adStart = NewClientMetric<CMetricEvent_VideoAdStart>();
    adStart->m_strConfID = "c1";
    adStart->m_nPartsCount = 2;
    adStart->m_strAdID = "camp";
    adStart->m_strAdStartType = "Auto";
    auto adEnd = NewClientMetric<CMetricEvent_VideoAdEnd>();
    struct Case {
        const CMetricEventBase* event;
        const char* attributes;
    } cases[] = {
        {select.get(), "ID=1025\nConfID=c\"1\nCallerStatus=Init\nWatchVidType=YouTube\nPartsCount=3\nURL=ab\"c\\d\nErrCode=150\n"},
        {ended.get(), "ID=1026\nConfID=c1\nPartsCount=2\nURL=abc\nDuration=65\nTimelinePublish=1\n"},
        {adStart.get(), "ID=1027\nConfID=c1\nPartsCount=2\nAdID=camp\nAdStartType=Auto\n"},
        // A fresh event: empty texts and a zero duration.
        {adEnd.get(), "ID=1028\nConfID=\nAdID=\nAdEndReason=\nDuration=0\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonAttributes(c.event->Serialize("")), c.attributes);
}
