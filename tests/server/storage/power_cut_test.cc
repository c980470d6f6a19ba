// What a power cut during a save leaves on the disk, after every call the save
// makes. The save runs once on real files with its calls recorded; each prefix
// of those calls is then replayed on a model of the disk that keeps only what
// was flushed, as a file system may after a power cut:
// - a file's bytes written since its last flush may be lost, cut short or whole;
// - the names created, renamed or removed in a folder since that folder's last
//   flush may all be undone or all kept, each folder apart (a rename is undone
//   or kept whole, and counts as a change to the folder it goes into);
// - a name whose folder did not survive is lost with it.
// Every choice of folders undone is tried, with each fate of unflushed bytes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "server/api/server.h"
#include "server/storage/backups.h"
#include "server/storage/damaged_save.h"
#include "server/storage/json_check.h"
#include "support/faulty_platform.h"
#include "support/record.h"
#include "support/temp_folder.h"

namespace vorbelune {
namespace {

using test::FileCall;
using test::makeFolder;
using test::TempFolder;
using test::writeFile;

struct Disk {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
};

void addTree(const std::string& path, Disk* disk) {
  Platform& platform = systemPlatform();
  PathKind kind;
  ASSERT_FALSE(platform.pathKind(path, &kind)) << path;
  if (kind == PathKind::file) {
    disk->files[path] = test::readFile(path);
    return;
  }
  disk->folders.insert(path);
  std::vector<std::string> names;
  ASSERT_FALSE(platform.listDirectory(path, &names)) << path;
  for (const std::string& name : names) addTree(joinPath({path, name}), disk);
}

enum class Bytes { lost, cut, whole };

// The folder whose names a call changes.
std::string folderChanged(const FileCall& call) {
  return directoryOf(call.op == FileCall::Op::rename ? call.detail : call.path);
}

bool changesNames(const FileCall& call) {
  return call.op != FileCall::Op::append && call.op != FileCall::Op::sync && call.op != FileCall::Op::syncDirectory;
}

// Whether a flush of the folder that call `i` changed follows it among the first `count`.
bool flushedLater(const std::vector<FileCall>& calls, std::size_t i, std::size_t count) {
  for (std::size_t j = i + 1; j < count; ++j) {
    if (calls[j].op == FileCall::Op::syncDirectory && calls[j].path == folderChanged(calls[i])) return true;
  }
  return false;
}

// The folders with changes not flushed after the first `count` calls.
std::vector<std::string> unflushedFolders(const std::vector<FileCall>& calls, std::size_t count) {
  std::set<std::string> folders;
  for (std::size_t i = 0; i < count; ++i) {
    if (changesNames(calls[i]) && !flushedLater(calls, i, count)) folders.insert(folderChanged(calls[i]));
  }
  return {folders.begin(), folders.end()};
}

// The disk as `before`, after the first `count` of `calls` and then a power cut
// that undid the unflushed changes of names in the folders `undone`.
Disk afterPowerCut(const Disk& before, const std::vector<FileCall>& calls, std::size_t count,
                   const std::set<std::string>& undone, Bytes bytes) {
  struct File {
    std::string written;
    std::string flushed;
  };
  struct NameChange {
    std::size_t call;
    int file;
  };
  std::vector<File> files;
  std::map<std::string, int> live;  // what a reader sees before the power goes
  for (const auto& [path, content] : before.files) {
    live[path] = static_cast<int>(files.size());
    files.push_back(File{content, content});
  }
  std::vector<NameChange> changes;
  for (std::size_t i = 0; i < count; ++i) {
    const FileCall& call = calls[i];
    switch (call.op) {
      case FileCall::Op::create:
        live[call.path] = static_cast<int>(files.size());
        files.emplace_back();
        changes.push_back({i, live[call.path]});
        break;
      case FileCall::Op::append: files[live.at(call.path)].written += call.detail; break;
      case FileCall::Op::sync: files[live.at(call.path)].flushed = files[live.at(call.path)].written; break;
      case FileCall::Op::rename: {
        const int file = live.at(call.path);
        live.erase(call.path);
        live[call.detail] = file;
        changes.push_back({i, file});
        break;
      }
      case FileCall::Op::createDirectory:
      case FileCall::Op::remove:
        live.erase(call.path);
        changes.push_back({i, -1});
        break;
      case FileCall::Op::syncDirectory: break;
    }
  }

  std::map<std::string, int> durable;  // what is found after it came back
  for (const auto& [path, content] : before.files) durable[path] = static_cast<int>(durable.size());
  Disk after;
  after.folders = before.folders;
  for (const NameChange& change : changes) {
    const FileCall& call = calls[change.call];
    if (undone.count(folderChanged(call)) && !flushedLater(calls, change.call, count)) continue;
    switch (call.op) {
      case FileCall::Op::createDirectory: after.folders.insert(call.path); break;
      case FileCall::Op::create: durable[call.path] = change.file; break;
      case FileCall::Op::rename:
        durable.erase(call.path);
        durable[call.detail] = change.file;
        break;
      case FileCall::Op::remove:
        durable.erase(call.path);
        after.folders.erase(call.path);
        break;
      default: break;
    }
  }
  for (const auto& [path, index] : durable) {
    if (!after.folders.count(directoryOf(path))) continue;
    const File& file = files[index];
    std::string content = file.written;
    if (file.written != file.flushed) {
      if (bytes == Bytes::lost) content = file.flushed;
      if (bytes == Bytes::cut) content = file.written.substr(0, std::max(file.flushed.size(), file.written.size() / 2));
    }
    after.files[path] = content;
  }
  return after;
}

struct Case {
  const char* name;
  // What the data folder holds before the save, besides the save file.
  std::function<void(const std::string& dataDir)> setUp;
  // The save file before the save; none for the first save ever.
  std::optional<std::string> previous;
  // Whether the save must keep `previous` as the day's backup.
  bool makesBackup;
};

constexpr const char* today = "2024-05-01";

std::string backupPath(const std::string& dataDir, std::string_view date) {
  return joinPath({dataDir, "Sauvegardes", backupName("vorbelune", date)});
}

TEST(PowerCutTest, EveryCallOfASaveLeavesAWholeDocumentAndWholeBackups) {
  const Case cases[] = {
      {"the first save ever", [](const std::string&) {}, std::nullopt, false},
      {"the day's first save, no backups yet", [](const std::string&) {}, "[\"previous\"]", true},
      {"the day's first save, fourteen backups to trim",
       [](const std::string& dataDir) {
         makeFolder(joinPath({dataDir, "Sauvegardes"}));
         for (int day = 10; day <= 23; ++day) writeFile(backupPath(dataDir, "2024-04-" + std::to_string(day)), "[0]");
       },
       "[\"previous\"]", true},
      {"a later save of the day",
       [](const std::string& dataDir) {
         makeFolder(joinPath({dataDir, "Sauvegardes"}));
         writeFile(backupPath(dataDir, today), "[\"earlier\"]");
       },
       "[\"previous\"]", false},
      {"an empty backup of the day, made anew",
       [](const std::string& dataDir) {
         makeFolder(joinPath({dataDir, "Sauvegardes"}));
         writeFile(backupPath(dataDir, today), "");
       },
       "[\"previous\"]", true},
      {"a temporary file left by a crash",
       [](const std::string& dataDir) {
         writeFile(joinPath({dataDir, "vorbelune.json.tmp"}), "[\"left\", ");
       },
       "[\"previous\"]", true},
      {"a damaged save file, kept aside", [](const std::string&) {}, "{\"cut sh", false},
  };
  const std::string next = "{\"level\":2,\"grid\":\"" + std::string(5000, '7') + "\"}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const std::string dataDir = root / "Data";
    makeFolder(dataDir);
    c.setUp(dataDir);
    const std::string saveFile = joinPath({dataDir, "vorbelune.json"});
    if (c.previous) writeFile(saveFile, *c.previous);
    const bool damaged = c.previous && !validJson(*c.previous);
    Disk before;
    addTree(dataDir, &before);

    test::FaultyPlatform platform;
    platform.date = today;
    platform.recordCalls = true;
    server record = test::recordFor(platform, dataDir);
    const MaybeError error = record.store(next);
    ASSERT_FALSE(error) << error->text;
    const std::vector<FileCall>& calls = platform.calls;
    ASSERT_FALSE(calls.empty());

    for (std::size_t count = 0; count <= calls.size(); ++count) {
      const std::vector<std::string> unflushed = unflushedFolders(calls, count);
      for (std::size_t choice = 0; choice < (std::size_t{1} << unflushed.size()); ++choice) {
        std::set<std::string> undone;
        std::string undoneText;
        for (std::size_t f = 0; f < unflushed.size(); ++f) {
          if (choice & (std::size_t{1} << f)) {
            undone.insert(unflushed[f]);
            undoneText += " " + unflushed[f];
          }
        }
        for (const Bytes bytes : {Bytes::lost, Bytes::cut, Bytes::whole}) {
          const Disk disk = afterPowerCut(before, calls, count, undone, bytes);
          const std::string where = "after " + std::to_string(count) + " of " + std::to_string(calls.size()) +
                                    " calls, undone in [" + undoneText + " ], bytes " +
                                    (bytes == Bytes::lost  ? "lost"
                                     : bytes == Bytes::cut ? "cut"
                                                           : "whole");
          const auto save = disk.files.find(saveFile);
          const bool saved = save != disk.files.end() && save->second == next;
          if (count == calls.size()) EXPECT_TRUE(saved) << where;
          if (!saved && c.previous && !damaged) {
            EXPECT_TRUE(save != disk.files.end() && save->second == *c.previous) << where;
          }
          if (!saved && (!c.previous || damaged)) {
            EXPECT_TRUE(save == disk.files.end() || save->second == c.previous) << where;
          }
          if (saved && c.makesBackup) {
            const auto backup = disk.files.find(backupPath(dataDir, today));
            EXPECT_TRUE(backup != disk.files.end() && backup->second == *c.previous) << where;
          }
          bool damagedKept = save != disk.files.end() && save->second == c.previous;
          for (const auto& [path, content] : disk.files) {
            if (directoryOf(path) != joinPath({dataDir, "Sauvegardes"})) continue;
            const std::string name = path.substr(directoryOf(path).size() + 1);
            // Whole, or as torn as it was before the save began.
            const auto earlier = before.files.find(path);
            const bool untouched = earlier != before.files.end() && earlier->second == content;
            if (isBackupName(name, "vorbelune")) EXPECT_TRUE(validJson(content) || untouched) << where << ": " << name;
            if (isDamagedSaveName(name, "vorbelune") && content == c.previous) damagedKept = true;
          }
          if (damaged) EXPECT_TRUE(damagedKept) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorbelune
