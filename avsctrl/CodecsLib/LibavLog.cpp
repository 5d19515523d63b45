#include "avsctrl/CodecsLib/LibavLog.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string>

#define LIBAV_SITE(level) LOG_SITE_NAMED("codc", u"libav", level)

namespace {

void ToSystemLog(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING || !IsLogActive())
        return;
    char line[1024];
    int prefix = 1;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(context, level, format, copy, line, int(sizeof line), &prefix);
    va_end(copy);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    const std::u16string wide = win::Utf8ToUtf16(text);
    if (level <= AV_LOG_FATAL)
        LogWrite(LIBAV_SITE(LOG_ERROR), u"%s", wide.c_str());
    else if (level <= AV_LOG_ERROR)
        LogWrite(LIBAV_SITE(LOG_WARNING), u"%s", wide.c_str());
    else
        LogWrite(LIBAV_SITE(LOG_INFO), u"%s", wide.c_str());
}

} // namespace

void RouteLibavLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&ToSystemLog); });
}
