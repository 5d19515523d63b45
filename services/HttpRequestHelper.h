// A plain HTTP POST with an empty body, sent synchronously, for the main window's commands that only
// need to ping a web address and learn the status.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class CHttpRequestHelper {
public:
    // Posts to `url` (http or https, with its port) and waits for the answer; true with the answer's
    // status code in `status`, false (logged) when the URL is empty or unusable or the request fails.
    // Each step (connecting, sending, receiving) may take 60 seconds; with `limitMs`, connecting and
    // sending may take that long and the answer only what is left of it after them (the name lookup
    // is not bounded here).
    static bool PostRequest(const std::u16string& url, DWORD* status, DWORD limitMs = 0);
};
