#include "launch/command_line.h"

namespace vorbelune {

std::string quoteArgument(std::string_view argument) {
  if (argument.empty()) return "\"\"";
  const bool has_blank = argument.find_first_of(" \t") != std::string_view::npos;
  const bool has_escapable = argument.find_first_of("\"\\") != std::string_view::npos;
  if (!has_blank && !has_escapable) return std::string(argument);

  // Backslashes are literal except in a run that ends at a double quote, where
  // each pair reads back as one: such runs are doubled, and the quote escaped.
  // Without backslashes or quotes this only puts the argument between quotes.
  std::string quoted;
  if (has_blank) quoted += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted += c;
  }
  if (has_blank) {
    quoted.append(backslashes, '\\');  // the closing quote follows this run
    quoted += '"';
  }
  return quoted;
}

std::string commandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += quoteArgument(argument);
  }
  return line;
}

}  // namespace vorbelune
