// The most-frequently-called counters ("MFC.Hist"): the number of outgoing calls to each contact,
// kept on the contacts themselves; this loader reads and writes them for one load or one save.
#pragma once

#include "model/GUIUsers.h"
#include "model/HistFile.h"

class CMFCMgr final : public hist::IHistoryLoader {
public:
    CMFCMgr();

    // Loads the signed-in user's counters; errors are ignored.
    static void LoadForSignedInUser();
    // Counts one outgoing call to every contact of `users` and saves the counters; errors are ignored.
    static void CountCall(CGUIUsers* users);
    // The six contacts called most often (count descending, then shown name ignoring case), or null
    // on failure.
    static CObjPtr<CGUIUsers> GetTopContacts();

    void Load(SYSUtils::IStreamSeq* stream) override;
    void Save(SYSUtils::IStreamSeq* stream) override;

    // Written in place of the user directory when it has members.
    CObjPtr<CGUIUsers> m_pUsers;
};
