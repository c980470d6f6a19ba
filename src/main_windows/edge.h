// Finding Microsoft Edge's executable: through the registered application paths,
// then in the folders where it is usually installed. Searched afresh each time.
#pragma once

#include <string>

namespace vorbelune {

// The path of an existing msedge.exe, or "" when none is found.
std::string findEdge();

// The msedge.exe that the App Paths key names, machine-wide first, then for the
// user; "" when neither names an existing file.
std::string edgeFromRegistry();

// True when `path` names an existing entry, links followed, that is not a
// directory; false for any failure of the query, and for "".
bool fileExists(const std::string& path);

}  // namespace vorbelune
