// A plain HTTP POST with an empty body, sent synchronously, for the main window's commands that only
// need to ping a web address and learn the status.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class CHttpRequestHelper {
public:
    // Posts to `url` (http or https, with its port) and waits for the answer; true with the answer's
    // status code in `status`, false (logged) when the URL is empty or unusable or the request fails.
    // The whole request (the name lookup, connecting, sending and every read of the answer) may take
    // `limitMs`, 60 seconds without one; past it the request fails as timed out.
    static bool PostRequest(const std::u16string& url, DWORD* status, DWORD limitMs = 0);
};
