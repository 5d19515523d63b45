// The machine's Direct3D probe, run once per process on a thread of its own. The probe makes and tears
// down a device of the work area's size, which costs the software renderer tens of milliseconds and
// the teardown's unmapping can stall longer: the GUI thread, which asks at sign-in and when the first
// call window opens, would stop that long. The asker gets the answer, waiting for a probe still running.
#pragma once

#include <functional>
#include <future>
#include <thread>

// The program's Direct3D answer: the module factories' probe (the process's one), or a probe on the
// spot where none is set. GUI thread.
int ProgramDirect3DSupport();

class CDirect3DProbe {
public:
    // Starts `probe` (1 works, 2 Direct3D missing, 3 another failure) on a thread of its own; a probe
    // that throws answers 3.
    explicit CDirect3DProbe(std::function<int()> probe);
    // Waits for a probe still running.
    ~CDirect3DProbe();
    CDirect3DProbe(const CDirect3DProbe&) = delete;
    CDirect3DProbe& operator=(const CDirect3DProbe&) = delete;

    // The probe's answer, the same every time; any thread.
    int Answer() const;
    // Waits until the probe's thread has ended, its own data released with it (an answer alone can
    // come before that); once ended, nothing. The owner's thread.
    void End();

private:
    std::shared_future<int> m_answer;
    std::thread m_thread;
};
