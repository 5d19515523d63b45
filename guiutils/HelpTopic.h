// Opening a help topic: the windows name their help page by a topic id. The dialogs folder installs
// the opener at start-up (the topic's address for the running version and language, opened through
// the program's address opener, and the usage statistic counted); until then OpenHelpTopic opens
// nothing. Any thread.
#pragma once

using HelpTopicOpener = void (*)(int topic);

// Installs the opener (null: none); answers the previous one.
HelpTopicOpener SetHelpTopicOpener(HelpTopicOpener opener);
void OpenHelpTopic(int topic);
