// Threads that were still running when the window that started them went: each
// keeps what it shares with its window and can no longer reach it. They are joined at the process's
// end (or when a caller asks), never detached.
#pragma once

#include <cstddef>
#include <thread>

void HandOverFinishingThread(std::thread thread);
// Joins every thread handed over so far.
void JoinFinishingThreads();
// How many were handed over and not joined yet.
size_t FinishingThreadCount();
