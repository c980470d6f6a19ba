// The files this process put in place whole, or read and found whole, with the
// stamps they had then, so that a save need not read a save file or a backup
// again to know that it is whole: while its stamp is unchanged, nothing has
// written to it. A file that anyone else changed or replaced, or that this run
// has not met yet (the first save after a start, after a power cut), has
// another stamp or none here, and is read and checked.
#pragma once

#include <string>

#include "platform/platform.h"

namespace vorbelune {

// True when `path` holds what rememberWhole found there, unchanged.
bool knownWhole(Platform& platform, const std::string& path);

// Remembers the stamp `path` has now, known to hold a whole document.
void rememberWhole(Platform& platform, const std::string& path);

}  // namespace vorbelune
