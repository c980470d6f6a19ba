// Writing a file whole in one go, so that no file cut short is left behind to
// pass for a whole one.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vorbelune {

enum class Flush { no, toDisk };

// Writes `bytes` to `path`, created or emptied with `mode`, and with
// Flush::toDisk forces them onto the disk before closing. When writing or
// flushing fails, the file is removed again.
MaybeError writeWholeFile(Platform& platform, const std::string& path, std::string_view bytes, unsigned mode,
                          Flush flush);

}  // namespace vorbelune
