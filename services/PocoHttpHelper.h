// Plain HTTP fetches and posts through POCO for the features that do not go through the client's own
// web engine: picture and page downloads, usage metrics, small reports.
#pragma once

#include "runtime/ObjPtr.h"

#include <cstddef>
#include <cstdint>
#include <string>

class PocoHttpHelper {
public:
    // The largest body a download takes (a contact picture, a video thumbnail or a splash picture is
    // far smaller): a larger one gives nothing, so that a hostile host cannot grow memory at will.
    static constexpr std::size_t kMaxDownloadBytes = 8u << 20;
    // The time-out of each step of a picture download (connecting, sending, each wait for data), and
    // the bound of the whole download.
    static constexpr long kPictureTimeoutMs = 8000;
    static constexpr long kPictureTotalMs = 60000;

    // Receiver of an asynchronous download; called on a thread of the default task processor,
    // exactly once per download.
    class ResultObject : public CAObject {
    public:
        // `error` is empty; `data` is the whole body.
        virtual void OnResult(const std::string& error, const std::string& data) = 0;
        virtual void OnError(const std::string& error) = 0;
    };

    // Downloads an http URL on the default task processor and hands the outcome to `result` (an error
    // for a body beyond kMaxDownloadBytes). Only the "http" scheme is served. Invalid arguments are
    // logged and nothing is queued.
    static void GetDataFromURLAsync(ResultObject* result, const std::string& url);

    // The body of `url` (http or https, any port, through the configured proxy) when the reply is 200
    // and the body is at most kMaxDownloadBytes, else empty. Downloads run side by side: a slow host
    // holds up only its own caller, for kPictureTimeoutMs per step and kPictureTotalMs in all.
    static std::string GetBitmapFromURL(const std::string& url);
    // HTTP POST of `body` to `path` on `host`, port 80, 30 s timeout. The reply's status code (its body
    // is not read); on a POCO error the exception's code, on any other error 404.
    static int SendPostMessage(const std::string& host, const std::string& path, const std::string& body,
                               const std::string& contentType);
    // The body of `url` (http or https) when the reply is 200 and at most kMaxDownloadBytes, else
    // empty. 8 s timeout.
    static std::string GetDataFromURL(const std::string& url);
    // GET `path` on `host`: port 80 plain, port 443 over TLS. `status` receives the reply's status and
    // `result` its body when it is 200. False on errors, for a body beyond kMaxDownloadBytes and for any
    // other port (nothing is sent then).
    static bool PerformHttpGet(int& status, uint16_t port, std::string& result, long timeoutMs,
                               const std::string& host, const std::string& path);
    // Base64 without line breaks.
    static std::string Base64Encode(const std::string& bytes);
    // Base64 of the text's UTF-16LE bytes, without line breaks.
    static std::string Base64EncodeWide(const std::u16string& text);
};

// Logs the entry to and the exit from a function, with the time spent inside in milliseconds.
class FProfileScope {
public:
    explicit FProfileScope(std::u16string name);
    ~FProfileScope();
    FProfileScope(const FProfileScope&) = delete;
    FProfileScope& operator=(const FProfileScope&) = delete;

private:
    std::u16string m_strName;
    int64_t m_nStartUs;
};
