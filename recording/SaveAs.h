// Saving an export to a user's file: written beside the target as "<path>.part" and put in its place
// only when complete, so that a cancelled or failed save leaves an earlier file as it was.
#pragma once

#include "runtime/Streams.h"

#include <functional>
#include <string>

// Runs `write` over a buffered stream into "<path>.part" (another free name beside it when that one is
// taken), then moves the file over `path`. Whatever `write` or the file system raises passes through,
// and the partial file is deleted.
void SaveThroughPartFile(const std::u16string& path, const std::function<void(SYSUtils::IStreamSeq*)>& write);
