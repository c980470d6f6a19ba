// The texts the user reads when the launcher can't start or can't open the game,
// in French or English. Built whole from fixed pieces and the failing detail.
#pragma once

#include <string>
#include <string_view>

namespace vorbelune {

enum class Language { english, french };

// The message for a start-up failure report: "missing:<path>" names the game page
// that is not there, "unsafe:<folder>" a data folder that others may change; any
// other report is shown whole behind the product name.
std::string failureMessage(std::string_view report, Language language);

// The message for a browser that could not be started.
std::string openFailureMessage(std::string_view error, Language language);

}  // namespace vorbelune
