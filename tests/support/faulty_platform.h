// The system's platform with chosen calls made to fail, for what real files
// can't be made to do on demand: a full disk, a failing flush, a given date, a
// random number that collides. Everything else goes to the system unchanged,
// and the files read are counted.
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

class FaultyPlatform final : public Platform {
 public:
  // Writes to a file whose path ends with this text fail with `fault`.
  std::optional<std::string> failWritesTo;
  // Flushes of a file whose path ends with this text fail with `fault`.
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

  MaybeError pathKind(const std::string& path, PathKind* kind) override;
  MaybeError readFile(const std::string& path, std::string* contents) override;
  MaybeError createDirectory(const std::string& path) override;
  MaybeError openWritable(const std::string& path, unsigned mode, bool exclusive,
                          std::unique_ptr<WritableFile>* file) override;
  MaybeError rename(const std::string& from, const std::string& to) override;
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

  // How many times a file whose path ends with `suffix` has been read.
  int readsOf(std::string_view suffix) const;

 private:
  Platform& system_ = systemPlatform();
  mutable std::mutex readsMutex_;
  std::vector<std::string> reads_;
};

}  // namespace vorbelune::test
