// Small pure functions of the core: port reading, content sniffing, messages.
#include <gtest/gtest.h>

#include "server/http/content_sniff.h"
#include "server/http/request_checks.h"
#include "server/launcher/messages.h"
#include "server/launcher/port.h"

namespace vorbelune {
namespace {

TEST(ReadPortTest, OptionalSignThenDigitsElseZero) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"47322", 47322}, {"+80", 80},     {"-5", -5},  {"0", 0},   {"", 0},          {"+", 0},
      {"-", 0},         {" 80", 0},      {"80 ", 0},  {"8o", 0},  {"70000", 70000}, {"0080", 80},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(readPort(text), port) << '"' << text << '"';
}

TEST(SniffTest, FollowsTheBrowsersSignatures) {
  const std::pair<std::string, const char*> cases[] = {
      {"ok", "text/plain; charset=utf-8"},
      {"vorbelune", "text/plain; charset=utf-8"},
      {"  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
      {"<p>x", "text/html; charset=utf-8"},
      {"<pre>", "text/plain; charset=utf-8"},
      {"<?xml version", "text/xml; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"\x89PNG\x0D\x0A\x1A\x0A....", "image/png"},
      {std::string("\x00\x01\x02", 3), "application/octet-stream"},
      {"{\"a\":1}", "text/plain; charset=utf-8"},
      {std::string("\x1F\x8B\x08\x00", 4), "application/x-gzip"},
      // Signatures with masked bytes, the MP4 box and the later signatures.
      {std::string("RIFF\x10\x00\x00\x00WAVEfmt ", 16), "audio/wave"},
      {std::string("RIFF\x00\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
      {std::string("\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00mp41iso2", 24), "video/mp4"},
      {std::string(34, 'a') + "LP", "application/vnd.ms-fontobject"},
      {"wOFF\x00\x01", "font/woff"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
  };
  for (const auto& [body, type] : cases) EXPECT_EQ(sniffContentType(body), type) << body;
}

TEST(HostValueTest, AllowsHostAndPortBytesOnly) {
  for (const char* good : {"127.0.0.1:47322", "[::1]:80", "a-b.c_d~", ""}) EXPECT_TRUE(validHostValue(good)) << good;
  for (const char* bad : {"a b", "a/b", "a\"b", "a@b"}) EXPECT_FALSE(validHostValue(bad)) << bad;
}

TEST(MessagesTest, BuildsBothLanguagesFromTheReport) {
  EXPECT_EQ(failureMessage("missing:/g/Vorbelune.html", Language::english),
            "The game file is missing:\n/g/Vorbelune.html\n\nPlease reinstall Vorbelune.");
  EXPECT_EQ(failureMessage("missing:", Language::french),
            "Le fichier du jeu est introuvable :\n\n\nRéinstallez Vorbelune.");
  EXPECT_EQ(failureMessage("listen:listen tcp 127.0.0.1:0: bind: x", Language::english),
            "Vorbelune could not start: listen:listen tcp 127.0.0.1:0: bind: x");
  EXPECT_EQ(failureMessage("Missing:/x", Language::french), "Vorbelune n'a pas pu démarrer : Missing:/x");
  EXPECT_EQ(failureMessage(" missing:/x", Language::english), "Vorbelune could not start:  missing:/x");
  EXPECT_EQ(openFailureMessage("exec: \"x\": not found", Language::french),
            "Impossible d'ouvrir le jeu : exec: \"x\": not found");
}

}  // namespace
}  // namespace vorbelune
