// The few things the launcher needs from the operating system, behind one small
// interface: files, the environment, the clock, randomness and who owns a socket. One implementation
// per OS (posix/, win32/), chosen by the build; tests wrap it to inject faults.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/socket_owner.h"

namespace vorbelune {

// A file being written. Every call reports the first failure as an error whose
// text names the operation ("write", "sync") and the file's path.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual MaybeError append(std::string_view data) = 0;
  // Forces the data written so far onto the disk.
  virtual MaybeError sync() = 0;
  // Releases the handle; later calls fail. The destructor closes too.
  virtual MaybeError close() = 0;
};

enum class PathKind { file, directory };

// Which file stands at a path and when it last changed: two stamps of a path
// are equal only while nothing has written to, truncated or replaced the file
// in between, as far as the system's clock tells two changes apart (a few
// milliseconds at worst; finer on Linux for a file looked at since).
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  // In the system's own units.
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool operator==(const FileStamp&) const = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Files. Paths are UTF-8 in the platform's own form; the Windows layer lifts
  // the classic 260-character limit. Handles are never inherited by children.

  // What lies at `path`, following links. Fails with Kind::notFound only when the
  // system says the path or one of its folders does not exist.
  virtual MaybeError pathKind(const std::string& path, PathKind* kind) = 0;

  // The stamp of what stands at `path` itself, a link not followed.
  virtual MaybeError fileStamp(const std::string& path, FileStamp* stamp) = 0;

  // Reads the whole file into `contents`.
  virtual MaybeError readFile(const std::string& path, std::string* contents) = 0;

  // Reads the whole file into `contents` as readFile does, but only a plain
  // file: a folder, a symbolic link (on Windows any reparse point), a device or a
  // pipe at `path` itself fails with Kind::notPlainFile ("open <path>: not a
  // plain file"), and nothing is read through a link. The one open that reads
  // is the one that is checked, so nothing can be swapped in between.
  virtual MaybeError readPlainFile(const std::string& path, std::string* contents) = 0;

  // Creates one folder, for this user alone where modes mean something (0700).
  // Fails with Kind::alreadyExists when anything of that name exists.
  virtual MaybeError createDirectory(const std::string& path) = 0;

  // Opens `path` for writing with the given mode, creating it or emptying it.
  // With `exclusive`, fails with Kind::alreadyExists when the name exists, a
  // symbolic link included: nothing is ever written through a link then.
  // On Windows other processes may read and write the file meanwhile, not delete it.
  virtual MaybeError openWritable(const std::string& path, unsigned mode, bool exclusive,
                                  std::unique_ptr<WritableFile>* file) = 0;

  // Renames `from` to `to`, replacing an existing file at `to`. Like a file's
  // creation and removal, the change is in the folder: see syncDirectory.
  virtual MaybeError rename(const std::string& from, const std::string& to) = 0;

  // Forces the folder at `path`, its list of names, onto the disk: a file or
  // folder created in it, renamed into or out of it or removed from it before
  // this call is still so after a power cut once it returns. Without it a
  // rename that was answered may be undone by a power cut, even when the
  // file's own data was flushed. A file system that has no way to flush a
  // folder (fsync answers EINVAL; on Windows the flush answers "incorrect
  // function" or "not supported", as some network shares do) counts as
  // flushed: there is nothing more to ask of it. Errors read "sync <path>:
  // system message".
  virtual MaybeError syncDirectory(const std::string& path) = 0;

  // Deletes a file, also a read-only one, or else an empty folder.
  virtual MaybeError remove(const std::string& path) = 0;

  // True when the folder at `path` (links followed) is this user's and nobody
  // else may change what it holds: on POSIX owned by our effective user, with no
  // write permission for group or others. On Windows always true: the folders
  // the launcher uses there are private to the user already.
  virtual bool isPrivateFolder(const std::string& path) = 0;

  // The names of the entries in a folder, "." and ".." left out, in no order.
  virtual MaybeError listDirectory(const std::string& path, std::vector<std::string>* names) = 0;

  // Environment: the value of a variable, or nothing when it is unset.
  virtual std::optional<std::string> environment(const std::string& name) = 0;

  // The folder where this user's programs keep their settings and data: on
  // Windows %AppData%, elsewhere $XDG_CONFIG_HOME, else $HOME/.config. Nothing
  // when the variables it comes from are unset or empty. Neither checked for
  // existence nor made absolute.
  virtual std::optional<std::string> userConfigDirectory() = 0;

  // The system's folder for temporary files.
  virtual std::string temporaryDirectory() = 0;

  // The folder in the temporary folder that holds `appName`'s files for this
  // user: "<temp>/<appName>-<uid>" on POSIX, whose temporary folder all users
  // share, "<temp>\<appName>" on Windows, whose temporary folder is the user's.
  virtual std::string appTemporaryFolder(std::string_view appName) = 0;

  // Sockets. Who holds the listening socket that a connection to
  // 127.0.0.1:`port` reaches; SocketOwner::unknown where the system can't tell.
  virtual SocketOwner listenerOwner(std::uint16_t port) = 0;

  // Who holds the client end of a connection we accepted on loopback, `peer`
  // being the client's address and `local` ours; SocketOwner::unknown where the
  // system can't tell.
  virtual SocketOwner clientOwner(const TcpEndpoint& peer, const TcpEndpoint& local) = 0;

  // Wall-clock time in nanoseconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t nowNanos() = 0;

  // Today's local calendar date in the system's time zone, as YYYY-MM-DD.
  virtual std::string localDate() = 0;

  // Fills `bytes` from the system's cryptographically secure source; false when
  // it could not deliver all of them.
  virtual bool secureRandom(std::uint8_t* bytes, std::size_t count) = 0;
};

// Whether a listening socket may set SO_REUSEADDR and still fail to bind while
// another socket listens on its port. Where it may, setting it lets a launcher
// take the fixed port again right after the last one closed its connections.
bool reuseAddressKeepsPortsExclusive();

// Stops every other socket, of any user, from binding the port of `socket`, a
// listening socket not yet bound, where the system would let one that asks
// for address reuse do so (Windows, SO_EXCLUSIVEADDRUSE). Elsewhere a second
// listener is refused anyway, and there is nothing to do.
MaybeError keepPortExclusive(std::uintptr_t socket);

// The implementation for the OS this program was built for. It lives as long as
// the process.
Platform& systemPlatform();

// Paths in the platform's own form: joined with its separator and cleaned (no
// doubled separators, no "." elements, no trailing separator).
std::string joinPath(std::initializer_list<std::string_view> elements);

// Everything before the last element, cleaned, or "." when there is none.
std::string directoryOf(std::string_view path);

}  // namespace vorbelune
