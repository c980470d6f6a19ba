// The system's platform with chosen calls made to fail, for what real files
// can't be made to do on demand: a full disk, a failing flush, a given date, a
// random number that collides. Everything else goes to the system unchanged,
// and the calls that change the disk can be recorded, for replaying what a
// power cut after each of them would leave.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vorbelune::test {

// One call that changed the disk, as it succeeded.
struct FileCall {
  enum class Op { createDirectory, create, append, sync, rename, remove, syncDirectory };
  Op op;
  std::string path;
  // The bytes appended, or where a rename went.
  std::string detail;
};

class FaultyPlatform final : public Platform {
 public:
  // Reads of a file whose path ends with this text fail with `fault`.
  std::optional<std::string> failReadsOf;
  // Writes to a file whose path ends with this text fail with `fault`.
  std::optional<std::string> failWritesTo;
  // Flushes of a file or folder whose path ends with this text fail with `fault`.
  std::optional<std::string> failSyncsOf;
  std::string fault = "No space left on device";
  // Every flush takes at least this long, as on a slow disk.
  std::chrono::milliseconds slowSyncs{0};
  // Today's date, when set.
  std::optional<std::string> date;
  // Numbers handed out by secureRandom before the system's own, four bytes each.
  std::deque<std::uint32_t> randomNumbers;
  // The secure random source gives nothing at all.
  bool randomFails = false;
  // Who the system says holds every client's socket, when set (requests made
  // in tests come from no socket at all).
  std::optional<SocketOwner> clientOwnerIs;
  // Whether the calls that change the disk are kept in `calls`, in order.
  bool recordCalls = false;
  std::vector<FileCall> calls;

  MaybeError pathKind(const std::string& path, PathKind* kind) override;
  MaybeError fileStamp(const std::string& path, FileStamp* stamp) override;
  MaybeError readFile(const std::string& path, std::string* contents) override;
  MaybeError readPlainFile(const std::string& path, std::string* contents) override;
  MaybeError createDirectory(const std::string& path) override;
  MaybeError openWritable(const std::string& path, unsigned mode, bool exclusive,
                          std::unique_ptr<WritableFile>* file) override;
  MaybeError rename(const std::string& from, const std::string& to) override;
  MaybeError syncDirectory(const std::string& path) override;
  MaybeError remove(const std::string& path) override;
  bool isPrivateFolder(const std::string& path) override;
  MaybeError listDirectory(const std::string& path, std::vector<std::string>* names) override;
  std::optional<std::string> environment(const std::string& name) override;
  std::optional<std::string> userConfigDirectory() override;
  std::string temporaryDirectory() override;
  std::string appTemporaryFolder(std::string_view appName) override;
  SocketOwner listenerOwner(std::uint16_t port) override;
  SocketOwner clientOwner(const TcpEndpoint& peer, const TcpEndpoint& local) override;
  std::int64_t nowNanos() override;
  std::string localDate() override;
  bool secureRandom(std::uint8_t* bytes, std::size_t count) override;

  // Keeps `call` in `calls` when recording; for the files it opens too.
  void record(FileCall::Op op, const std::string& path, std::string_view detail = {});

 private:
  Platform& system_ = systemPlatform();
  std::mutex callsMutex_;
};

}  // namespace vorbelune::test
