// A second JSON validity check to hold the launcher's fast one against. It is
// written for clarity, not speed: a recursive descent that follows RFC 8259's
// grammar rule by rule, with the same rules on what stands around the value,
// on strings taken as bytes and on nesting (at most 10,000 deep).
#pragma once

#include <string_view>

namespace vorbelune::test {

bool referenceValidJson(std::string_view bytes);

}  // namespace vorbelune::test
