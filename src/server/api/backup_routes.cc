// "/api/backups" and "/api/backups/<date>": the dated backups, so that the page
// can offer the player one back. Restoring one is the page saving it as usual,
// which keeps what it replaces as the day's backup.
#include <mutex>
#include <string>
#include <vector>

#include "server/api/routes.h"
#include "server/storage/backup_list.h"
#include "server/storage/backups.h"

namespace vorbelune {
namespace {

void jsonReply(Reply& reply, std::string_view body) {
  reply.setHeader("Content-Type", "application/json");
  reply.setHeader("Cache-Control", "no-store");
  reply.write(body);
}

// [{"date":"2027-01-02","size":1234,"valid":true},...]. A listed date is
// digits and hyphens only, so it needs no escaping.
std::string backupsJson(const std::vector<BackupEntry>& backups) {
  std::string json = "[";
  for (const BackupEntry& backup : backups) {
    if (json.size() > 1) json += ',';
    json += "{\"date\":\"" + backup.date + "\",\"size\":" + std::to_string(backup.size) +
            ",\"valid\":" + (backup.valid ? "true" : "false") + "}";
  }
  json += ']';
  return json;
}

// Under the save lock, as a load is: a backup is made only during a save.
void list(server& record, Reply& reply) {
  std::vector<BackupEntry> backups;
  MaybeError error;
  {
    const std::lock_guard<std::mutex> hold(record.mu);
    error = listBackups(record.platform, record.dataDir, &backups);
  }
  if (error) return errorReply(reply, 500, error->text);
  jsonReply(reply, backupsJson(backups));
}

// Any name but a date is answered here, before storage sees it (which checks
// it again before it makes a path of it).
void read(server& record, Reply& reply, const std::string& name) {
  if (!isBackupDate(name)) return errorReply(reply, 404, "no such backup");
  std::string bytes;
  MaybeError error;
  {
    const std::lock_guard<std::mutex> hold(record.mu);
    error = readBackup(record.platform, record.dataDir, name, &bytes);
  }
  if (error) {
    return error->kind == Error::Kind::notFound ? errorReply(reply, 404, "no such backup")
                                                : errorReply(reply, 500, error->text);
  }
  jsonReply(reply, bytes);
}

// Both take no body, and may wait for a save and read files: a worker's job.
template <typename Answer>
RequestPlan getOnly(const Request& request, Answer answer) {
  if (request.method() != "GET") {
    return RequestPlan::answering([](Reply& reply, Request&) { errorReply(reply, 405, "method"); });
  }
  return RequestPlan::answering([answer = std::move(answer)](Reply& reply, Request&) { answer(reply); }, true);
}

}  // namespace

RequestPlan backupsPlan(server& record, Request& request) {
  return pageOnlyPlan(record, request,
                      [&] { return getOnly(request, [&record](Reply& reply) { list(record, reply); }); });
}

RequestPlan backupPlan(server& record, Request& request, std::string name) {
  return pageOnlyPlan(record, request, [&] {
    return getOnly(request, [&record, name = std::move(name)](Reply& reply) { read(record, reply, name); });
  });
}

}  // namespace vorbelune
