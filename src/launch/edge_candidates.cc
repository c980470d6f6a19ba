#include "launch/edge_candidates.h"

#include "platform/paths.h"

namespace vorbelune {

std::string withoutOuterQuotes(std::string_view text) {
  const std::size_t first = text.find_first_not_of('"');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of('"') - first + 1));
}

std::vector<std::string> edgeFolderCandidates(std::string_view programFilesX86, std::string_view programFiles,
                                              std::string_view localAppData) {
  std::vector<std::string> candidates;
  for (const std::string_view root : {programFilesX86, programFiles, localAppData}) {
    if (root.empty()) continue;
    candidates.push_back(joinPath(PathStyle::windows, {root, "Microsoft", "Edge", "Application", "msedge.exe"}));
  }
  return candidates;
}

}  // namespace vorbelune
