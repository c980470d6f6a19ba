// Files and folders in memory, for fuzz targets that drive the save storage's
// file handling many thousand times a second. Only the file calls are real;
// the rest answer fixed values.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/platform.h"

namespace vorbelune::fuzz {

class MemoryPlatform final : public Platform {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> folders;

  MaybeError pathKind(const std::string& path, PathKind* kind) override {
    if (files.count(path)) {
      *kind = PathKind::file;
    } else if (folders.count(path)) {
      *kind = PathKind::directory;
    } else {
      return notFound("stat", path);
    }
    return std::nullopt;
  }

  MaybeError readFile(const std::string& path, std::string* contents) override {
    const auto it = files.find(path);
    if (it == files.end()) return notFound("open", path);
    *contents = it->second;
    return std::nullopt;
  }

  // Every stamp is new, so that nothing that trusts a file unchanged since its
  // last stamp ever skips reading it here.
  MaybeError fileStamp(const std::string& path, FileStamp* stamp) override {
    if (!files.count(path) && !folders.count(path)) return notFound("stat", path);
    *stamp = FileStamp{.size = files.count(path) ? files[path].size() : 0, .changed = ++stamps_};
    return std::nullopt;
  }

  MaybeError readPlainFile(const std::string& path, std::string* contents) override {
    if (folders.count(path)) return Error{Error::Kind::notPlainFile, "open " + path + ": not a plain file"};
    return readFile(path, contents);
  }

  MaybeError syncDirectory(const std::string& path) override {
    return folders.count(path) ? std::nullopt : MaybeError(notFound("sync", path));
  }

  MaybeError createDirectory(const std::string& path) override {
    if (files.count(path) || folders.count(path)) return Error{Error::Kind::alreadyExists, "mkdir " + path};
    if (!folders.count(directoryOf(path))) return notFound("mkdir", path);
    folders.insert(path);
    return std::nullopt;
  }

  MaybeError openWritable(const std::string& path, unsigned, bool exclusive,
                          std::unique_ptr<WritableFile>* file) override {
    if (folders.count(path) || (exclusive && files.count(path))) {
      return Error{Error::Kind::alreadyExists, "open " + path};
    }
    if (!folders.count(directoryOf(path))) return notFound("open", path);
    files[path].clear();
    *file = std::make_unique<File>(this, path);
    return std::nullopt;
  }

  MaybeError rename(const std::string& from, const std::string& to) override {
    const auto it = files.find(from);
    if (it == files.end()) return notFound("rename", from);
    std::string contents = std::move(it->second);
    files.erase(it);
    files[to] = std::move(contents);
    return std::nullopt;
  }

  MaybeError remove(const std::string& path) override {
    if (files.erase(path)) return std::nullopt;
    if (!folders.count(path)) return notFound("remove", path);
    for (const auto& [name, contents] : files) {
      if (directoryOf(name) == path) return Error{Error::Kind::other, "remove " + path + ": not empty"};
    }
    folders.erase(path);
    return std::nullopt;
  }

  MaybeError listDirectory(const std::string& path, std::vector<std::string>* names) override {
    if (!folders.count(path)) return notFound("open", path);
    names->clear();
    for (const auto& [name, contents] : files) {
      if (directoryOf(name) == path) names->push_back(name.substr(path.size() + 1));
    }
    for (const std::string& name : folders) {
      if (name != path && directoryOf(name) == path) names->push_back(name.substr(path.size() + 1));
    }
    return std::nullopt;
  }

  bool isPrivateFolder(const std::string& path) override { return folders.count(path) != 0; }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
  std::optional<std::string> userConfigDirectory() override { return std::nullopt; }
  std::string temporaryDirectory() override { return "/tmp"; }
  std::string appTemporaryFolder(std::string_view appName) override { return "/tmp/" + std::string(appName); }
  SocketOwner listenerOwner(std::uint16_t) override { return SocketOwner::unknown; }
  SocketOwner clientOwner(const TcpEndpoint&, const TcpEndpoint&) override { return SocketOwner::unknown; }
  std::int64_t nowNanos() override { return 0; }
  std::string localDate() override { return "2024-06-01"; }
  bool secureRandom(std::uint8_t* bytes, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return true;
  }

 private:
  std::int64_t stamps_ = 0;

  class File final : public WritableFile {
   public:
    File(MemoryPlatform* owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    MaybeError append(std::string_view data) override {
      owner_->files[path_].append(data);
      return std::nullopt;
    }
    MaybeError sync() override { return std::nullopt; }
    MaybeError close() override { return std::nullopt; }

   private:
    MemoryPlatform* owner_;
    std::string path_;
  };

  static Error notFound(const std::string& operation, const std::string& path) {
    return Error{Error::Kind::notFound, operation + " " + path + ": no such file or directory"};
  }
};

}  // namespace vorbelune::fuzz
