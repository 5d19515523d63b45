#include "guidlgs/OutlookObjectModel.h"

#include <mutex>

namespace Outlook {

namespace {

std::mutex& SourceLock()
{
    static std::mutex lock;
    return lock;
}

ApplicationSource& Source()
{
    static ApplicationSource source;
    return source;
}

} // namespace

void SetApplicationSource(ApplicationSource source)
{
    std::lock_guard<std::mutex> g(SourceLock());
    Source() = std::move(source);
}

std::shared_ptr<Application> CreateApplication()
{
    ApplicationSource source;
    {
        std::lock_guard<std::mutex> g(SourceLock());
        source = Source();
    }
    if (!source)
        throw COutlookError(kClassNotRegistered);
    return source();
}

} // namespace Outlook
