#include "support/faulty_platform.h"

#include <thread>

namespace vorbelune::test {
namespace {

class FaultyFile final : public WritableFile {
 public:
  FaultyFile(FaultyPlatform& platform, std::unique_ptr<WritableFile> file, std::string path,
             std::optional<std::string> writeFault, std::optional<std::string> syncFault,
             std::chrono::milliseconds syncTime)
      : platform_(platform),
        file_(std::move(file)),
        path_(std::move(path)),
        writeFault_(writeFault),
        syncFault_(syncFault),
        syncTime_(syncTime) {}

  MaybeError append(std::string_view data) override {
    if (writeFault_) {
      // As a full disk does: part of the data reaches the file first.
      const std::string_view part = data.substr(0, data.size() / 2);
      if (!file_->append(part)) platform_.record(FileCall::Op::append, path_, part);
      return Error{Error::Kind::other, "write " + path_ + ": " + *writeFault_};
    }
    MaybeError error = file_->append(data);
    if (!error) platform_.record(FileCall::Op::append, path_, data);
    return error;
  }
  MaybeError sync() override {
    std::this_thread::sleep_for(syncTime_);
    if (syncFault_) return Error{Error::Kind::other, "sync " + path_ + ": " + *syncFault_};
    MaybeError error = file_->sync();
    if (!error) platform_.record(FileCall::Op::sync, path_);
    return error;
  }
  MaybeError close() override { return file_->close(); }

 private:
  FaultyPlatform& platform_;
  std::unique_ptr<WritableFile> file_;
  std::string path_;
  std::optional<std::string> writeFault_;
  std::optional<std::string> syncFault_;
  std::chrono::milliseconds syncTime_;
};

bool endsWith(const std::optional<std::string>& suffix, const std::string& path) {
  return suffix && path.ends_with(*suffix);
}

}  // namespace

MaybeError FaultyPlatform::pathKind(const std::string& path, PathKind* kind) { return system_.pathKind(path, kind); }

MaybeError FaultyPlatform::fileStamp(const std::string& path, FileStamp* stamp) {
  return system_.fileStamp(path, stamp);
}

MaybeError FaultyPlatform::readFile(const std::string& path, std::string* contents) {
  if (endsWith(failReadsOf, path)) return Error{Error::Kind::other, "read " + path + ": " + fault};
  return system_.readFile(path, contents);
}

MaybeError FaultyPlatform::readPlainFile(const std::string& path, std::string* contents) {
  if (endsWith(failReadsOf, path)) return Error{Error::Kind::other, "read " + path + ": " + fault};
  return system_.readPlainFile(path, contents);
}

void FaultyPlatform::record(FileCall::Op op, const std::string& path, std::string_view detail) {
  if (!recordCalls) return;
  const std::lock_guard<std::mutex> hold(callsMutex_);
  calls.push_back(FileCall{op, path, std::string(detail)});
}

MaybeError FaultyPlatform::createDirectory(const std::string& path) {
  MaybeError error = system_.createDirectory(path);
  if (!error) record(FileCall::Op::createDirectory, path);
  return error;
}

MaybeError FaultyPlatform::openWritable(const std::string& path, unsigned mode, bool exclusive,
                                        std::unique_ptr<WritableFile>* file) {
  std::unique_ptr<WritableFile> real;
  if (MaybeError error = system_.openWritable(path, mode, exclusive, &real)) return error;
  record(FileCall::Op::create, path);
  std::optional<std::string> writeFault;
  std::optional<std::string> syncFault;
  if (endsWith(failWritesTo, path)) writeFault = fault;
  if (endsWith(failSyncsOf, path)) syncFault = fault;
  *file = std::make_unique<FaultyFile>(*this, std::move(real), path, writeFault, syncFault, slowSyncs);
  return std::nullopt;
}

MaybeError FaultyPlatform::rename(const std::string& from, const std::string& to) {
  MaybeError error = system_.rename(from, to);
  if (!error) record(FileCall::Op::rename, from, to);
  return error;
}

MaybeError FaultyPlatform::syncDirectory(const std::string& path) {
  if (endsWith(failSyncsOf, path)) return Error{Error::Kind::other, "sync " + path + ": " + fault};
  MaybeError error = system_.syncDirectory(path);
  if (!error) record(FileCall::Op::syncDirectory, path);
  return error;
}

MaybeError FaultyPlatform::remove(const std::string& path) {
  MaybeError error = system_.remove(path);
  if (!error) record(FileCall::Op::remove, path);
  return error;
}

bool FaultyPlatform::isPrivateFolder(const std::string& path) { return system_.isPrivateFolder(path); }

MaybeError FaultyPlatform::listDirectory(const std::string& path, std::vector<std::string>* names) {
  return system_.listDirectory(path, names);
}

std::optional<std::string> FaultyPlatform::environment(const std::string& name) { return system_.environment(name); }

std::optional<std::string> FaultyPlatform::userConfigDirectory() { return system_.userConfigDirectory(); }

std::string FaultyPlatform::temporaryDirectory() { return system_.temporaryDirectory(); }

std::string FaultyPlatform::appTemporaryFolder(std::string_view appName) { return system_.appTemporaryFolder(appName); }

SocketOwner FaultyPlatform::listenerOwner(std::uint16_t port) { return system_.listenerOwner(port); }

SocketOwner FaultyPlatform::clientOwner(const TcpEndpoint& peer, const TcpEndpoint& local) {
  return clientOwnerIs ? *clientOwnerIs : system_.clientOwner(peer, local);
}

std::int64_t FaultyPlatform::nowNanos() { return system_.nowNanos(); }

std::string FaultyPlatform::localDate() { return date ? *date : system_.localDate(); }

bool FaultyPlatform::secureRandom(std::uint8_t* bytes, std::size_t count) {
  if (randomFails) return false;
  if (randomNumbers.empty() || count != sizeof(std::uint32_t)) return system_.secureRandom(bytes, count);
  const std::uint32_t number = randomNumbers.front();
  randomNumbers.pop_front();
  for (std::size_t i = 0; i < sizeof number; ++i) bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  return true;
}

}  // namespace vorbelune::test
