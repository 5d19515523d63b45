// The application object's usage reporting: the one usage-statistics object and the one metrics
// sender, made at start-up and deleted at exit. Reporters below the application reach them here.
#pragma once

class CVelmoStatistics;
class COnlineMetricsReportMgr;
class CMetricEventBase;

// Start-up, on the application (GUI) thread: makes the statistics object, registers it as the target
// of the calling thread's statistics reports and lets it send the finished periods (SendAll); then
// makes the metrics sender with its host from the "WebRTM" value of the Conn settings. A second call
// does nothing.
void StartUsageReporting();
// Exit, on the same thread: deletes both (the sender finishes the events already queued first).
void StopUsageReporting();

// The statistics object, or null outside start-up and exit (application thread).
CVelmoStatistics* GetVelmoStatistics();
// Any thread: hands the event to the metrics sender, which owns it from then on; without a sender
// the event is deleted.
void AddMetric(CMetricEventBase* event);
