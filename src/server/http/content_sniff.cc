#include "server/http/content_sniff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "platform/ascii.h"

namespace vorbelune {
namespace {

using namespace std::string_view_literals;

bool isWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// An HTML tag or comment that opens the document, in any case, followed by a
// space or '>'.
bool matchesHtml(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (lowerAscii(data[i]) != lowerAscii(tag[i])) return false;
  }
  const char terminator = data[tag.size()];
  return terminator == ' ' || terminator == '>';
}

bool matchesMp4(std::string_view data) {
  if (data.size() < 12) return false;
  const std::uint32_t box_size = (std::uint32_t{static_cast<unsigned char>(data[0])} << 24) |
                                 (std::uint32_t{static_cast<unsigned char>(data[1])} << 16) |
                                 (std::uint32_t{static_cast<unsigned char>(data[2])} << 8) |
                                 std::uint32_t{static_cast<unsigned char>(data[3])};
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (std::uint32_t start = 8; start < box_size; start += 4) {
    if (start == 12) continue;  // the minor version, not a brand
    if (data.substr(start, 3) == "mp4") return true;
  }
  return false;
}

bool looksBinary(std::string_view data) {
  return std::any_of(data.begin(), data.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
  });
}

struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: the pattern must match exactly
  std::string_view type;
};

// Tried in order on the body from its first byte.
constexpr Signature signatures[] = {
    {"%PDF-"sv, {}, "application/pdf"},
    {"%!PS-Adobe-"sv, {}, "application/postscript"},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"},
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {"BM"sv, {}, "image/bmp"},
    {"GIF87a"sv, {}, "image/gif"},
    {"GIF89a"sv, {}, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    {".snd"sv, {}, "audio/basic"},
    {"FORM\x00\x00\x00\x00AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3"sv, {}, "audio/mpeg"},
    {"OggS\x00"sv, {}, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
};

constexpr Signature laterSignatures[] = {
    {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     "application/vnd.ms-fontobject"},
    {"\x00\x01\x00\x00"sv, {}, "font/ttf"},
    {"OTTO"sv, {}, "font/otf"},
    {"ttcf"sv, {}, "font/collection"},
    {"wOFF"sv, {}, "font/woff"},
    {"wOF2"sv, {}, "font/woff2"},
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    {"PK\x03\x04"sv, {}, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    {"\x00\x61\x73\x6D"sv, {}, "application/wasm"},
};

// Byte by byte, so that a miss usually costs one comparison.
bool matches(std::string_view data, const Signature& signature) {
  if (data.size() < signature.pattern.size()) return false;
  for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
    const auto mask = signature.mask.empty() ? 0xFFu : static_cast<unsigned char>(signature.mask[i]);
    if ((static_cast<unsigned char>(data[i]) & mask) != static_cast<unsigned char>(signature.pattern[i])) return false;
  }
  return true;
}

constexpr std::string_view htmlTags[] = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};

// The binary checks in the order they are tried: the signatures, the MP4 box,
// then the later signatures. Numbered so that a set of them fits in a mask.
constexpr std::size_t mp4Check = std::size(signatures);
static_assert(mp4Check + 1 + std::size(laterSignatures) <= 64);

constexpr bool mayStartWith(const Signature& signature, unsigned char byte) {
  const auto mask = signature.mask.empty() ? 0xFFu : static_cast<unsigned char>(signature.mask[0]);
  return (byte & mask) == static_cast<unsigned char>(signature.pattern[0]);
}

// For each first byte, the checks that can match a body starting with it. A
// reply is sniffed each time it is sent, and for text or JSON, the usual
// bodies, one lookup rules out nearly every check. An MP4 box fits in the 512
// bytes looked at, so its size's first byte is zero.
constexpr std::array<std::uint64_t, 256> checksByFirstByte = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    for (std::size_t i = 0; i < std::size(signatures); ++i) {
      if (mayStartWith(signatures[i], b)) table[byte] |= std::uint64_t{1} << i;
    }
    if (b == 0) table[byte] |= std::uint64_t{1} << mp4Check;
    for (std::size_t i = 0; i < std::size(laterSignatures); ++i) {
      if (mayStartWith(laterSignatures[i], b)) table[byte] |= std::uint64_t{1} << (mp4Check + 1 + i);
    }
  }
  return table;
}();

std::optional<std::string_view> binaryType(std::string_view data) {
  if (data.empty()) return std::nullopt;
  for (std::uint64_t left = checksByFirstByte[static_cast<unsigned char>(data[0])]; left != 0; left &= left - 1) {
    const auto check = static_cast<std::size_t>(std::countr_zero(left));
    if (check < mp4Check) {
      if (matches(data, signatures[check])) return signatures[check].type;
    } else if (check == mp4Check) {
      if (matchesMp4(data)) return "video/mp4";
    } else if (const Signature& later = laterSignatures[check - mp4Check - 1]; matches(data, later)) {
      return later.type;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view sniffContentType(std::string_view body) {
  const std::string_view data = body.substr(0, 512);
  std::size_t first = 0;
  while (first < data.size() && isWhitespace(static_cast<unsigned char>(data[first]))) ++first;
  const std::string_view text = data.substr(first);

  if (text.starts_with('<')) {
    for (std::string_view tag : htmlTags) {
      if (matchesHtml(text, tag)) return "text/html; charset=utf-8";
    }
    if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";
  }
  if (const auto type = binaryType(data)) return *type;
  return looksBinary(text) ? "application/octet-stream" : "text/plain; charset=utf-8";
}

}  // namespace vorbelune
