// The platform on POSIX systems (Linux, the BSDs, macOS).
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/posix/socket_owners.h"

namespace vorbelune {
namespace {

// The code is passed in because errno may be overwritten by a later call such as close. ENOTDIR
// counts as not found too: for "a/b" where "a" is a plain file, no such path exists. Other codes
// keep the default kind of Error and differ only in the text.
Error errorFromErrno(int code, std::string_view operation, std::string_view path) {
  Error error;
  if (code == ENOENT || code == ENOTDIR) error.kind = Error::Kind::notFound;
  if (code == EEXIST) error.kind = Error::Kind::alreadyExists;
  error.text = std::string(operation) + " " + std::string(path) + ": " + std::strerror(code);
  return error;
}

// The seconds are widened before the multiplication, which would overflow a 32-bit time_t; 2 s and
// 5 ns give 2'000'000'005.
std::int64_t nanosOf(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

Error notPlainFile(std::string_view path) {
  return Error{Error::Kind::notPlainFile, "open " + std::string(path) + ": not a plain file"};
}

// Reads what is left of the open file `fd` into `contents`, and closes it.
MaybeError readAll(int fd, std::string_view path, std::string* contents) {
  contents->clear();
  struct stat info {};
  // The size is only a hint that saves reallocations. The loop reads until end of file, since a
  // file may grow meanwhile or report size 0 while holding data, as those under /proc do.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) contents->reserve(info.st_size);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may set errno itself.
      const int code = errno;
      ::close(fd);
      return errorFromErrno(code, "read", path);
    }
    contents->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

// Owns the descriptor from construction on. An fd_ of -1 marks the file as closed, and a write or
// fsync on it then fails with EBADF.
class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritableFile() override { (void)close(); }  // no one is left to hear of a failure

  MaybeError append(std::string_view data) override {
    // One write may accept only part of the data: if 4 of 10 bytes go through, the next round
    // starts at the fifth. An interrupted call has written nothing and is repeated.
    while (!data.empty()) {
      const ssize_t written = ::write(fd_, data.data(), data.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return errorFromErrno(errno, "write", path_);
      }
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
  }

  MaybeError sync() override {
    if (::fsync(fd_) != 0) return errorFromErrno(errno, "sync", path_);
    return std::nullopt;
  }

  MaybeError close() override {
    if (fd_ < 0) return std::nullopt;
    const int result = ::close(fd_);
    // Cleared even when close failed, so that the destructor doesn't close the number again: by
    // then it could belong to another file opened in this process.
    fd_ = -1;
    if (result != 0) return errorFromErrno(errno, "close", path_);
    return std::nullopt;
  }

 private:
  int fd_;
  std::string path_;
};

class PosixPlatform final : public Platform {
 public:
  MaybeError pathKind(const std::string& path, PathKind* kind) override {
    struct stat info {};
    // stat follows links, so a dangling link reports notFound. Whatever isn't a folder, devices
    // and pipes included, counts as a file.
    if (::stat(path.c_str(), &info) != 0) return errorFromErrno(errno, "stat", path);
    *kind = S_ISDIR(info.st_mode) ? PathKind::directory : PathKind::file;
    return std::nullopt;
  }

  MaybeError fileStamp(const std::string& path, FileStamp* stamp) override {
    struct stat info {};
    // lstat describes the link itself. The change time is taken besides the modification time
    // because a program can set the latter back, but not the former.
    if (::lstat(path.c_str(), &info) != 0) return errorFromErrno(errno, "stat", path);
    *stamp = FileStamp{.volume = static_cast<std::uint64_t>(info.st_dev),
                       .file = static_cast<std::uint64_t>(info.st_ino),
                       .size = static_cast<std::uint64_t>(info.st_size),
                       .modified = nanosOf(info.st_mtim),
                       .changed = nanosOf(info.st_ctim)};
    return std::nullopt;
  }

  MaybeError readFile(const std::string& path, std::string* contents) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errorFromErrno(errno, "open", path);
    // readAll closes the descriptor on success and on failure, so nothing is left to release here.
    return readAll(fd, path, contents);
  }

  MaybeError readPlainFile(const std::string& path, std::string* contents) override {
    // No following a link, and no waiting for a writer that a pipe would need.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A link at `path` answers ELOOP on Linux, EMLINK on FreeBSD.
    if (fd < 0 && (errno == ELOOP || errno == EMLINK)) return notPlainFile(path);
    if (fd < 0) return errorFromErrno(errno, "open", path);
    struct stat info {};
    // A folder opens for reading without an error and is turned away only here. The check uses the
    // descriptor, not the path, and O_NONBLOCK makes no difference to the reads of a regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return notPlainFile(path);
    }
    return readAll(fd, path, contents);
  }

  MaybeError createDirectory(const std::string& path) override {
    // The umask can only take bits away from 0700, never add any for others.
    if (::mkdir(path.c_str(), 0700) != 0) return errorFromErrno(errno, "mkdir", path);
    return std::nullopt;
  }

  MaybeError openWritable(const std::string& path, unsigned mode, bool exclusive,
                          std::unique_ptr<WritableFile>* file) override {
    // An exclusive open needs no O_TRUNC, since it succeeds only on a new file. The mode, less the
    // umask, applies only when the file is created; an existing one keeps its own.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0) return errorFromErrno(errno, "open", path);
    *file = std::make_unique<PosixWritableFile>(fd, path);
    return std::nullopt;
  }

  MaybeError rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return errorFromErrno(errno, "rename", from + " " + to);
    }
    return std::nullopt;
  }

  MaybeError syncDirectory(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return errorFromErrno(errno, "sync", path);
    const int result = ::fsync(fd);
    // Meaningful only when fsync failed; taken here because close may change errno.
    const int code = errno;
    ::close(fd);
    if (result != 0 && code != EINVAL) return errorFromErrno(code, "sync", path);
    return std::nullopt;
  }

  // Tries unlink first and rmdir second, then picks the error that explains more. A full folder on
  // Linux gives EISDIR, so rmdir's ENOTEMPTY is reported. A file in a folder we may not write to
  // gives EACCES, which is kept: rmdir's ENOTDIR would read as notFound.
  MaybeError remove(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return std::nullopt;
    const int unlink_error = errno;
    if (::rmdir(path.c_str()) == 0) return std::nullopt;
    // A folder answers unlink with EISDIR (Linux) or EPERM; then rmdir's error tells more.
    const int code = (unlink_error == EISDIR || unlink_error == EPERM) ? errno : unlink_error;
    return errorFromErrno(code, "remove", path);
  }

  bool isPrivateFolder(const std::string& path) override {
    struct stat info {};
    // A failed stat answers false, as does a path that isn't a folder. Mode 0755 passes; 0775
    // fails, as its group write bit (0020) remains after the mask.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  }

  MaybeError listDirectory(const std::string& path, std::vector<std::string>* names) override {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return errorFromErrno(errno, "open", path);
    // Cleared only once the folder is open, so a failed open leaves the caller's list as it was.
    names->clear();
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
    }
    ::closedir(directory);
    return std::nullopt;
  }

  std::optional<std::string> environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    // A variable set to the empty string comes back as an empty string, not as nothing.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::optional<std::string> userConfigDirectory() override {
    // An empty value counts as unset and falls through to HOME. This value is returned as it
    // stands, whereas the HOME branch is cleaned by joinPath.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
      return std::string(config);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      return joinPath(PathStyle::posix, {home, ".config"});
    }
    return std::nullopt;
  }

  std::string temporaryDirectory() override {
    const char* value = std::getenv("TMPDIR");
    return (value != nullptr && *value != '\0') ? value : "/tmp";
  }

  std::string appTemporaryFolder(std::string_view appName) override {
    // Uses the effective user id, the one isPrivateFolder compares with. The views passed to
    // joinPath point into temporary strings, which live until the end of this full expression.
    return joinPath(PathStyle::posix, {temporaryDirectory(), std::string(appName) + "-" + std::to_string(::geteuid())});
  }

  SocketOwner listenerOwner(std::uint16_t port) override { return systemListenerOwner(port); }

  SocketOwner clientOwner(const TcpEndpoint& peer, const TcpEndpoint& local) override {
    return systemClientOwner(peer, local);
  }

  std::int64_t nowNanos() override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }

  std::string localDate() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The date needs 11 bytes, the terminating zero included.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
  }

  bool secureRandom(std::uint8_t* bytes, std::size_t count) override {
    // getentropy hands out at most 256 bytes a call.
    while (count > 0) {
      // A request for 600 bytes goes out as 256, 256 and 88. If a later chunk fails, the earlier
      // ones are already filled in, so the buffer must not be used after false.
      const std::size_t chunk = count < 256 ? count : 256;
      if (::getentropy(bytes, chunk) != 0) return false;
      bytes += chunk;
      count -= chunk;
    }
    return true;
  }
};

}  // namespace

// POSIX systems refuse a second listener on a port whatever the option; without
// it, the connections a quit just closed keep the port for a minute.
bool reuseAddressKeepsPortsExclusive() { return true; }

MaybeError keepPortExclusive(std::uintptr_t) { return std::nullopt; }

Platform& systemPlatform() {
  // Built on the first call, and only once even when several threads make that call together.
  static PosixPlatform platform;
  return platform;
}

// The style argument selects the two-argument overload from paths.h, so this doesn't call itself.
std::string joinPath(std::initializer_list<std::string_view> elements) { return joinPath(PathStyle::posix, elements); }

std::string directoryOf(std::string_view path) { return directoryOf(PathStyle::posix, path); }

}  // namespace vorbelune
