// Render modes (the resolution classes of the outgoing camera video), the video-format names of the
// call options and the desktop-sharing flags of a participant's status.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

inline constexpr int kRenderStandard = 0;
inline constexpr int kRenderHigh = 1;
inline constexpr int kRenderSuper = 2;
inline constexpr int kRenderSmall = 3;
inline constexpr int kRenderFullscreen = 4;
// Rows of the bandwidth table: the modes 0 to 3.
inline constexpr int kRenderModeRows = 4;

// Desktop-sharing flags (status byte 18): sharing, restart (events only), a change in progress.
inline constexpr BYTE kSharingOn = 1;
inline constexpr BYTE kSharingRestart = 2;
inline constexpr BYTE kSharingChanging = 4;

// The video format a mode sends: 3, 10, 12, 2, and 3 for any other mode (names and the mode of a
// format: RenderModeName, VideoFormatToRenderMode).
int VideoFormatOfRenderMode(int mode);
// The row of the bandwidth table for a mode; a mode outside the table takes the "Standard" row.
int RenderModeRow(int mode);
// Whether a mode is one of the high modes (High, Super).
inline bool IsHighRenderMode(int mode) { return mode == kRenderHigh || mode == kRenderSuper; }

// A video-format name or number of the call options, case-blind: "vf" names first, then the plain
// names, then the numbers ("17" is not one). -1 for an empty or unknown text.
int ParseVideoFormat(const std::u16string& text);

// Sharing flags for the log: "Stop " for 0 and 4, then "Start ", "Restart ", "Changing" by bit.
std::u16string SharingFlagsText(int flags);
