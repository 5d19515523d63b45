// The user's debug logging switch: on while the value "Logs" of the "General" setting group holds the
// logging code's marker exactly (the logging code reads it at start-up), off while it holds anything
// else or is missing. Both forms of the settings store (registry or Config.ini) are served.
#pragma once

bool IsDebugLoggingEnabled();
// On: the marker is written; off: the value is removed. Nothing happens when the group cannot be
// opened for writing (it is not made for this).
void SetDebugLogging(bool enabled);
