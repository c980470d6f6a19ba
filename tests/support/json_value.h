// A JSON document read into a tree, for tests that take their cases from a data
// file. Strings come out as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorbelune::testing {

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::vector<std::pair<std::string, JsonValue>> object;

  // The member named `key`, or a null value when there is none.
  const JsonValue& operator[](std::string_view key) const;
  bool isNull() const { return kind == Kind::null; }
  bool operator==(const JsonValue&) const = default;
};

// The document in `text`, or nothing when it is not well-formed JSON.
std::optional<JsonValue> parseJson(std::string_view text);

// The bytes a string of code points below 256 stands for, one byte each, as
// data files write raw bytes.
std::string latin1Bytes(std::string_view utf8);

}  // namespace vorbelune::testing
