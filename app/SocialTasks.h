// The main window's social-network worker task: the Facebook profile picture as the own picture. It
// runs on the campaign worker and takes at its making everything it needs (the main window's id, the
// picture address, the own user's name and whether the own user has a picture), so that it reads
// nothing of the GUI on the worker.
#pragma once

#include "model/UserDataFile.h"
#include "platform/win/WinTypes.h"

struct HWND__;
using HWND = HWND__*;
#include "runtime/TaskGeneric.h"

#include <string>

class CWorkerTask_DownLoadFacebookImage : public CTaskGeneric {
public:
    // `url` an http or https address (8-bit text).
    CWorkerTask_DownLoadFacebookImage(HWND mainDlg, std::string url, std::u16string ownUserName, bool ownHasPicture);

    // The fetch, for tests: the picture bytes of the address (empty on any failure).
    static std::string (*s_pfnDownload)(const std::string& url);

protected:
    // Only without a cached own picture and without a loaded one: the picture is fetched, decoded into
    // a new picture and posted to the main window (0x10A9, wParam the picture, which the receiver owns).
    void Run() override;

private:
    HWND m_hMainDlg;
    std::string m_sUrl;
    std::u16string m_sOwnUserName;
    bool m_bOwnHasPicture;
    CUserDataFile m_ownPictures{kPicFileSuffix, true};
};
