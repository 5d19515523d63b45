// The kinds of relay server a call's join goes to and the states of a join, as the call manager keeps
// them (m_nServerKind, m_CalleeServerKind; m_OwnConnectState, m_CalleeConnectState).
#pragma once

#include <cstdint>

namespace join_kinds {

inline constexpr int16_t kServerOwn = 1;     // this client's embedded relay server
inline constexpr int16_t kServerPeer = 2;    // the peer's embedded relay server
inline constexpr int16_t kServerCentral = 3; // a relay server of the service

inline constexpr int16_t kJoinNone = 0;
inline constexpr int16_t kJoined = 1;
inline constexpr int16_t kJoinFailed = 2;
inline constexpr int16_t kJoining = 3;

} // namespace join_kinds
