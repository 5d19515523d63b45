// The decisions the call manager takes on media-session reports: packet loss against the quality
// manager's thresholds, and the video codecs a codec-information change asks for.
#pragma once

#include "netutils/VideoCapabilityInfo.h"
#include "platform/win/WinTypes.h"


// What one packet-loss report of a direction calls for.
enum class LossReport { None, Stable, Problem, Critical };

// Loss at or above the critical threshold is a critical problem, at or above the problem threshold a
// problem; both clear `stable`. Below both, a clear `stable` is set and the direction is reported stable
// again; with `stable` already set nothing is reported, so "stable" comes once per recovery.
LossReport EvaluateLossReport(double loss, DWORD problemThreshold, DWORD criticalThreshold, BYTE& stable);

// Video codec ids of the media engine.
inline constexpr LONG kCodecH264 = 1;
inline constexpr LONG kCodecVP7 = 3;
inline constexpr LONG kCodecVP8 = 11;
// The VP8 bit of a capability set's codec mask.
inline constexpr DWORD kCapabilityVP8 = 4;

// The codecs a capability set asks for: `apply` false when the change leaves the codecs alone (no
// usable "vc"); the decoder is -1 for an unknown "dvc".
struct CodecChoice {
    bool apply = false;
    LONG encoder = 0;
    LONG decoder = -1;
};
CodecChoice ChooseCodecs(const VideoCapabilityInfo& capabilities);
