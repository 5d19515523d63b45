#include "guiutils/HelpTopic.h"

#include <atomic>

namespace {
std::atomic<HelpTopicOpener> g_opener{nullptr};
}

HelpTopicOpener SetHelpTopicOpener(HelpTopicOpener opener) { return g_opener.exchange(opener); }

void OpenHelpTopic(int topic)
{
    if (HelpTopicOpener opener = g_opener.load())
        opener(topic);
}
