// The JSON check against the plain reference in tests/support: the verdicts
// must agree on every input. Seeds in fuzz/corpus/json_check.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "server/storage/json_check.h"
#include "support/reference_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool fast = vorbelune::validJson(bytes);
  const bool reference = vorbelune::test::referenceValidJson(bytes);
  if (fast != reference) {
    std::fprintf(stderr, "validJson says %d, the reference %d\n", fast, reference);
    std::abort();
  }
  return 0;
}
