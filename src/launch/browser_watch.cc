#include "launch/browser_watch.h"

#include <vector>

namespace vorbelune {
namespace {

constexpr std::size_t lineLimit = 300;

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The message of a Chromium log line, "[pid:tid:time:LEVEL:source] message",
// when its level is ERROR or FATAL and it is not about D-Bus; nothing otherwise.
std::optional<std::string_view> chromiumError(std::string_view line) {
  if (!line.starts_with('[')) return std::nullopt;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = line.substr(1, close - 1);
  for (const std::string_view level : {":ERROR:", ":FATAL:"}) {
    const std::size_t at = prefix.find(level);
    if (at == std::string_view::npos) continue;
    const std::string_view source = prefix.substr(at + level.size());
    if (source.find("dbus") != std::string_view::npos || source.starts_with("bus.cc")) return std::nullopt;
    return line.substr(close + 2);
  }
  return std::nullopt;
}

// At most lineLimit bytes, never cutting a UTF-8 sequence in two.
std::string bounded(std::string_view line) {
  if (line.size() <= lineLimit) return std::string(line);
  std::size_t end = lineLimit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return std::string(line.substr(0, end)) + "…";
}

}  // namespace

StartOutcome endedWithin(std::uint32_t status, int signal, std::string errorOutput) {
  StartOutcome outcome;
  if (status == 0 && signal == 0) return outcome;  // handed the address on, as a browser already running has it
  outcome.kind = StartOutcome::Kind::failed;
  outcome.status = status;
  outcome.signal = signal;
  outcome.errorOutput = std::move(errorOutput);
  return outcome;
}

std::string tellingLine(std::string_view errorOutput) {
  const std::vector<std::string_view> lines = linesOf(errorOutput);
  for (const std::string_view line : lines) {
    if (const auto message = chromiumError(line)) return bounded(*message);
  }
  for (const std::string_view line : lines) {
    if (line.find_first_not_of(" \t") != std::string_view::npos) return bounded(line);
  }
  return "";
}

std::optional<std::size_t> firstThatStarts(std::size_t count, const std::function<StartOutcome(std::size_t)>& start,
                                           const std::function<void(std::size_t, const StartOutcome&)>& failed) {
  for (std::size_t index = 0; index < count; ++index) {
    const StartOutcome outcome = start(index);
    if (outcome.kind == StartOutcome::Kind::started) return index;
    failed(index, outcome);
  }
  return std::nullopt;
}

}  // namespace vorbelune
