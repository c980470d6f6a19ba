// Writing a file whole in one go, so that no file cut short is left behind to
// pass for a whole one.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vorbelune {

// Writes `bytes` to a new file at `path`, created with `mode`, and forces them
// onto the disk before closing, so that a rename may then put the file in
// place of another. Whatever stood at the name goes first, a symbolic link that
// would send the bytes elsewhere included: the file is created exclusively,
// never through a link. When writing or flushing fails, the file is removed
// again.
MaybeError writeWholeFile(Platform& platform, const std::string& path, std::string_view bytes, unsigned mode);

}  // namespace vorbelune
