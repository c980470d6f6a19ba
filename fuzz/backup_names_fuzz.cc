// The backup-name pattern and the trimming of the backups folder. The pattern
// "<base>-*.json" is checked against the C library's fnmatch with the base
// taken literally; the trimming runs on a folder of fuzzed names in memory and
// must delete only matching names, the smallest first, down to 14.
#include <fnmatch.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "memory_platform.h"
#include "server/storage/backups.h"

namespace {

using vorbelune::fuzz::MemoryPlatform;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: \"%s\"\n", what, detail.c_str());
  std::abort();
}

// fnmatch's view of "<base>-*.json", the base's own wildcard characters escaped.
bool fnmatchSaysBackup(const std::string& name, const std::string& base) {
  std::string pattern;
  for (const char c : base) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += "-*.json";
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A name a folder listing can hold.
bool listable(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && !holdsNul(name);
}

void checkBase(const std::string& data_file) {
  const std::string base = vorbelune::backupBase(data_file);
  const bool suffixed = data_file.size() >= 5 && data_file.compare(data_file.size() - 5, 5, ".json") == 0;
  if (base != (suffixed ? data_file.substr(0, data_file.size() - 5) : data_file)) fail("backupBase", data_file);
  if (!vorbelune::isBackupName(base + "-2024-06-01.json", base)) fail("a dated backup of its own base", base);
}

void checkTrimming(FuzzedDataProvider& input, const std::string& base) {
  MemoryPlatform files;
  const std::string folder = "/d/Sauvegardes";
  files.folders = {"/", "/d", folder};
  files.files["/d/save.json"] = "{\"level\":3}";
  std::set<std::string> before;
  while (input.remaining_bytes() > 0 && before.size() < 40) {
    const std::string name = input.ConsumeRandomLengthString(24);
    if (!listable(name)) continue;
    before.insert(name);
    files.files[folder + "/" + name] = "{}";
  }
  // Any text stands for the date, as with a clock gone wrong, but a folder
  // entry's name holds no slash or NUL.
  std::string date = input.ConsumeRandomLengthString(12);
  std::replace(date.begin(), date.end(), '/', '-');
  std::replace(date.begin(), date.end(), '\0', '-');
  const std::string today = base + "-" + date + ".json";
  const bool had_today = before.count(today) > 0;

  std::string previous;  // not read yet: the backup reads the save file itself
  vorbelune::keepDailyBackup(files, folder, base, date, "/d/save.json", previous);

  std::vector<std::string> after;
  if (files.listDirectory(folder, &after)) fail("the folder is gone", folder);
  const std::set<std::string> left(after.begin(), after.end());
  std::set<std::string> expected = before;
  if (!had_today) {
    expected.insert(today);
    std::vector<std::string> backups;
    for (const std::string& name : expected) {
      if (vorbelune::isBackupName(name, base)) backups.push_back(name);
    }
    // The listing sorts by path; in one folder that is the order of the names.
    std::sort(backups.begin(), backups.end());
    for (std::size_t i = 0; i + vorbelune::keptBackups < backups.size(); ++i) expected.erase(backups[i]);
    // The trimming also clears the temporary files that backups cut short left.
    std::erase_if(expected, [&base](const std::string& name) {
      return name.ends_with(".tmp") && vorbelune::isBackupName(name.substr(0, name.size() - 4), base);
    });
  }
  if (left != expected) fail("the folder after trimming differs; today's backup", today);
  if (!had_today && left.count(today) && files.files[folder + "/" + today] != "{\"level\":3}") {
    fail("today's backup does not hold the save", today);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string base = input.ConsumeRandomLengthString(16);
  const std::string name = input.ConsumeRandomLengthString(32);

  checkBase(base + ".json");
  checkBase(base);
  if (!holdsNul(base) && !holdsNul(name) && vorbelune::isBackupName(name, base) != fnmatchSaysBackup(name, base)) {
    fail("isBackupName and fnmatch differ on", base + "\" / \"" + name);
  }
  if (listable(base)) checkTrimming(input, base);
  return 0;
}
