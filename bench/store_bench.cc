// The cost of a save beside the bare minimum for a safe replacement: write,
// flush and rename of the same document on the same disk. What store adds on a
// day whose backup exists, as on every save of a day but the first, is looking
// for that backup.
//   store_bench [FOLDER]   (a fresh folder is made inside; the default is the
//                           system's temporary folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/api/server.h"
#include "server/storage/store.h"

namespace {

using vorbelune::MaybeError;
using vorbelune::Platform;

// A save-like document of about `size` bytes: an array of small objects.
std::string documentOf(std::size_t size) {
  std::string document = "[";
  for (int i = 0; document.size() + 60 < size; ++i) {
    document += "{\"id\":" + std::to_string(i) + ",\"name\":\"tile number " + std::to_string(i) +
                "\",\"seen\":true},";
  }
  document += "0]";
  return document;
}

MaybeError writeFlushRename(Platform& platform, const std::string& path, const std::string& document) {
  std::unique_ptr<vorbelune::WritableFile> file;
  if (MaybeError error = platform.openWritable(path + ".tmp", 0666, false, &file)) return error;
  if (MaybeError error = file->append(document)) return error;
  if (MaybeError error = file->sync()) return error;
  (void)file->close();
  return platform.rename(path + ".tmp", path);
}

// The median of `runs` timings in milliseconds; negative when an operation failed.
template <typename Operation>
double medianMilliseconds(int runs, Operation operation) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (MaybeError error = operation()) {
      std::fprintf(stderr, "%s\n", error->text.c_str());
      return -1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  Platform& platform = vorbelune::systemPlatform();
  const std::string base = argc > 1 ? argv[1] : platform.temporaryDirectory();
  const std::string folder = vorbelune::joinPath({base, "vorbelune-store-bench-" + std::to_string(platform.nowNanos())});
  if (MaybeError error = platform.createDirectory(folder)) {
    std::fprintf(stderr, "%s\n", error->text.c_str());
    return 1;
  }
  std::printf("%-10s %22s %12s\n", "document", "write+flush+rename ms", "store ms");
  for (const std::size_t size : {std::size_t{4 * 1024}, std::size_t{50 * 1024}, std::size_t{20 * 1024 * 1024}}) {
    const std::string document = documentOf(size);
    const int runs = size > 1024 * 1024 ? 9 : 51;
    const std::string bare = vorbelune::joinPath({folder, "bare.json"});
    const double bareTime = medianMilliseconds(runs, [&] { return writeFlushRename(platform, bare, document); });

    vorbelune::server record{.platform = platform, .appDir = {}, .dataDir = folder, .token = {},
                             .port = 0, .closeServer = nullptr, .mu = {}, .last = {0}};
    (void)record.store(document);  // so that every timed save finds a previous document and today's backup
    const double storeTime = medianMilliseconds(runs, [&] { return record.store(document); });
    std::printf("%7zu KiB %22.2f %12.2f\n", document.size() / 1024, bareTime, storeTime);
  }
  const std::string backups = vorbelune::joinPath({folder, vorbelune::backupsFolderName});
  for (const std::string& path : {vorbelune::joinPath({folder, "bare.json"}), vorbelune::joinPath({folder, "vorbelune.json"}),
                                  vorbelune::joinPath({backups, "vorbelune-" + platform.localDate() + ".json"}), backups, folder}) {
    (void)platform.remove(path);
  }
  return 0;
}
