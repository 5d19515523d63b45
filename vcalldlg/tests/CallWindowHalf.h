// Test support: the windows host as the tests of the call window register it, the call window's half
// as the program has it and a main-window half that answers as the program does without a main window.
#pragma once

#include "vcalldlg/VCallDlgWindows.h"

struct CallWindowHalf : CVCallDlgWindows {
    DWORD MaxVideoUsers() override { return 0; }
    DWORD RingSeconds() override { return 0; }
    DWORD ServerCheckPeriod() override { return 0; }
    LONG VideoErrorCorrection() override { return -1; }
    bool HardwareAccelerationAllowed() override { return false; }
    LRESULT SendToMainDlg(UINT, const std::u16string*, LPARAM) override { return 1; }
    void PostObjectsToMainDlg(UINT, CAObject*, CAObject*) override {}
    void KillRoomPopup(const std::u16string&) override {}
    void WatchTogetherCommand(const std::u16string&, CVCUser*) override {}
    void ShowCreditPurchase() override {}
    bool RoomHandOffTest() override { return false; }
    void HandRoomToCallWindow(CConnectToRoom*) override {}
};
