// The one shape of a failure that every layer returns: no exceptions cross
// from one layer into another.
#pragma once

#include <optional>
#include <string>

namespace vorbelune {

// A failed operation. `text` reads "operation path: system message" and is shown
// to users and to the page as it stands; `kind` lets callers tell the few cases
// that change what they do next.
struct Error {
  // notPlainFile: something other than a plain file stands at the path (a
  // folder, a link, a device), where only a plain file would do.
  enum class Kind { notFound, alreadyExists, notPlainFile, other };
  Kind kind = Kind::other;
  std::string text;
};

// Nothing when the call succeeded, else its error. A failure can't go unseen by
// accident: a caller that drops one says so, (void) and a reason.
class [[nodiscard]] MaybeError : public std::optional<Error> {
 public:
  using std::optional<Error>::optional;
  using std::optional<Error>::operator=;
};

}  // namespace vorbelune
