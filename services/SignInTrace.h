// Sign-in milestones for the sign-in benchmark (bench/bench_signin.cpp). With VELMO_BENCH_SIGNIN set
// in the environment (read once) the program logs, through its log, the monotonic time of each
// milestone as "bench: <milestone> at <ms> ms", and a 5 ms GUI-loop timer measures the longest gap
// between its ticks up to "roster shown". Its value "no-port-mapping" also keeps the router port
// mapping from starting, the benchmark's side without it. Without the variable every call returns at
// once.
#pragma once

#include "platform/win/WinTypes.h"

namespace sign_in_trace {

bool Enabled();
// Whether the benchmark asked for the sign-in without router port mapping.
bool PortMappingOff();
// Arms the GUI-loop timer (GUI thread, once the loop runs).
void Start();
// The main XMPP stream is up: "signed in", the first time only.
void SignedIn();
// The server's roster has been merged into the contact list: the list's next paint is "roster shown".
void RosterMerged();
// A contact-list paint: logs "roster shown" and the longest GUI-loop gap the first time after RosterMerged.
void ListPainted();

} // namespace sign_in_trace
