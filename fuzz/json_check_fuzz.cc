// The JSON check against the plain reference in tests/support: the verdicts
// must agree on every input, the check given it whole and fed in pieces (of a
// size the first byte picks, by the scanner the second picks). Seeds in
// fuzz/corpus/json_check.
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
  if (size < 2) return 0;
  constexpr vorbelune::JsonScanner scanners[] = {vorbelune::JsonScanner::avx512, vorbelune::JsonScanner::avx2,
                                                 vorbelune::JsonScanner::sse2, vorbelune::JsonScanner::portable};
  const std::size_t piece = 1 + data[0] % 131;
  vorbelune::JsonCheck check(scanners[data[1] % 4]);
  for (std::size_t at = 0; at < size; at += piece) check.feed(bytes.substr(at, piece));
  if (check.finish() != reference) {
    std::fprintf(stderr, "fed in pieces of %zu by scanner %d, the check says %d, the reference %d\n", piece,
                 data[1] % 4, !reference, reference);
    std::abort();
  }
  return 0;
}
