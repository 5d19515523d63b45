// The one-time move of the phone book of the older store ("PhoneBook.Hist") to the phone-book web
// service, and the setting aside of that file once the service has accepted it. GUI thread only.
#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "model/HistFile.h"
#include "platform/threads/File.h"

void CExtendedRosterMgr::PhoneBookDeletePrevious()
{
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookDeletePrevious\n");
    const std::u16string path = hist::GetHistoryFilePath(hist::kHistPhoneBook);
    if (path.empty())
        return;
    const std::u16string old = path + u"_old";
    // Without the copy the file is the only phone book left: it stays.
    if (CopyFileW(path.c_str(), old.c_str(), FALSE))
        DeleteFileW(path.c_str());
}
