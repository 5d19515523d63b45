// The one place the program is put together: the application object's factories, every row of the
// main window's module factories, every maker the lower folders are handed and the hosts they call.
// The program's main calls it before the application object starts; the app tests call it too and
// hand in only the outside world the program runs against. GUI thread, before start-up.
#pragma once

#include "app/ModuleWindows.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>

class CVMsgWnd;

// The outside world of the program: the machine's cameras, sound output and Direct3D. An empty member
// is the machine's own.
struct ProgramEdges {
    // The synthetic camera (a moving test pattern) among the cameras, registered before the device
    // manager takes its first list: 0 none, else the mark (1-255) its picture carries.
    BYTE syntheticCamera = 0;
    // The machine's 3D probe: 1 works, 2 Direct3D missing, 3 another failure.
    std::function<int()> check3DSupport;
    // The event sounds, by sound id.
    std::function<void(UINT sound)> playSound;
    // What the open video-message window's camera shows (its recorder ready, its status line).
    std::function<VideoMessageState(const CVMsgWnd& window)> readVideoMessageState;
};

// The synthetic camera's mark a start-up text asks for ("1" to "255", digits only); 0 for any other
// text or none.
BYTE SyntheticCameraMark(const char* text);

// Makes every factory row, maker registration and host of the program over `edges`.
void AssembleProgram(const ProgramEdges& edges = {});

// Every slot the assembly fills, by a name that says its registry ("ModuleFactories.makeChat",
// "settings page 3", ...), with whether it is filled now.
void ForEachProgramSlot(const std::function<void(const std::string& name, bool filled)>& visit);
