// The social sign-in pages the main window opens, recorded in place of the real page windows: their
// close mode, source and whether they are flagged as the main window's. The recorder is in force
// while it lives.
#pragma once

#include "app/VelmoDlg.h"

#include <vector>

struct SocialPages {
    struct Page {
        int closeMode, source;
        BOOL openedByMain;
    };
    static std::vector<Page>& Made()
    {
        static std::vector<Page> made;
        return made;
    }
    SocialPages() : saved(CVelmoDlg::s_pfnCreateSocialPage)
    {
        Made().clear();
        CVelmoDlg::s_pfnCreateSocialPage = [](CPublishMsgSocialNetworkDlg& page) {
            Made().push_back({page.m_nCloseMode, page.m_nSource, page.m_bOpenedByMain});
            return true;
        };
    }
    ~SocialPages() { CVelmoDlg::s_pfnCreateSocialPage = saved; }
    SocialPages(const SocialPages&) = delete;
    SocialPages& operator=(const SocialPages&) = delete;
    bool (*saved)(CPublishMsgSocialNetworkDlg&);
};
