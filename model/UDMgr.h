// The user-data values ("UD.Hist"): per-account bookkeeping kept on the signed-in user, the welcome
// pop-up state of the main window (read only) and a few global parameters. The file is positional:
// the records always come in one fixed order, and a record counts only at its own position.
#pragma once

#include "model/HistFile.h"

class CUDMgr final : public hist::IHistoryLoader {
public:
    // Loads the user's values (the call time and charge start from 0); errors are ignored.
    static void LoadForUser(const std::u16string& userName);
    // Saves the user's values; errors are ignored.
    static void SaveForUser(const std::u16string& userName);

    void Load(SYSUtils::IStreamSeq* stream) override;
    void Save(SYSUtils::IStreamSeq* stream) override;
};
