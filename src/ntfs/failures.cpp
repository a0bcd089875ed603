/*
 * Holds rights failures in memory and carries them to and from a JSON file, with one mutex over
 * the list and its loaded_ flag. Until clear, add or a successful list call sets that flag, the
 * file is the current state; from then on memory is. Writing works from memory alone, so persist
 * belongs after one of those calls: on a log not yet loaded it would see an empty list and remove
 * the file.
 */
#include "ntfs/failures.h"

#include <fstream>
#include <sstream>

#include "core/base_dir.h"
#include "core/file_read.h"
#include "core/path_utf8.h"
#include "os/file_write.h"

namespace ozmir::ntfs {

using nlohmann::json;
namespace fs = std::filesystem;

void to_json(json& j, const NtfsRightsFailure& f) {
  j = json{{"kind", f.kind},     {"folder", f.folder},     {"principal", f.principal},
           {"sid", f.sid},       {"targetID", f.targetID}, {"answer", f.answer}};
}

json storedJson(const NtfsRightsFailure& f) {
  // This conversion runs to_json, so the six front-end keys are stored too; a key added here or
  // there must also be read in storedFailure.
  json j = f;
  j["root"] = f.root;
  j["destination"] = f.destination;
  j["folderIDPath"] = f.folderIDPath;
  j["read"] = f.read;
  j["write"] = f.write;
  j["manage"] = f.manage;
  json rights = json::array();
  for (const auto& r : f.rights)
    rights.push_back({{"principal", r.principal}, {"sid", r.sid}, {"targetID", r.targetID},
                      {"read", r.read}, {"write", r.write}, {"manage", r.manage}});
  j["rights"] = rights;
  return j;
}

NtfsRightsFailure storedFailure(const json& j) {
  NtfsRightsFailure f;
  // value() falls back to the default only when the key is absent. A key with the wrong type, or
  // an entry that is not an object, throws, and readFile turns that into an error for the whole
  // file.
  f.kind = j.value("kind", "");
  f.folder = j.value("folder", "");
  f.principal = j.value("principal", "");
  f.sid = j.value("sid", "");
  f.targetID = j.value("targetID", "");
  f.answer = j.value("answer", "");
  f.root = j.value("root", "");
  f.destination = j.value("destination", "");
  f.folderIDPath = j.value("folderIDPath", "");
  f.read = j.value("read", false);
  f.write = j.value("write", false);
  f.manage = j.value("manage", false);
  if (auto r = j.find("rights"); r != j.end() && r->is_array())
    for (const auto& e : *r)
      f.rights.push_back({e.value("principal", ""), e.value("sid", ""), e.value("targetID", ""),
                          e.value("read", false), e.value("write", false), e.value("manage", false)});
  return f;
}

fs::path failuresFile(const fs::path& dataDir) { return dataDir / "ntfs_rights_failures.json"; }

void FailureLog::add(NtfsRightsFailure f) {
  std::lock_guard lock(failuresMu_);
  list_.push_back(std::move(f));
  // Memory now counts as current, so a later list() will not read the file; earlier entries must
  // be loaded or cleared first.
  loaded_ = true;
}

void FailureLog::clear() {
  std::lock_guard lock(failuresMu_);
  list_.clear();
  loaded_ = true;
}

std::size_t FailureLog::size() const {
  std::lock_guard lock(failuresMu_);
  return list_.size();
}

Result<std::vector<NtfsRightsFailure>> FailureLog::readFile() const {
  std::error_code ec;
  if (!fs::exists(file_, ec)) return std::vector<NtfsRightsFailure>{};
  auto text = OZ_TRY(core::readFileAtMost(file_, kFailuresFileLimit, "the rights failures file"));
  // With exceptions off, broken JSON gives a discarded value, which is not an array, so bad syntax
  // and a wrong top level share the error below.
  json j = json::parse(text, nullptr, false);
  if (!j.is_array()) return failf("failed to decode {}: not a JSON list", core::pathToUtf8(file_));
  std::vector<NtfsRightsFailure> out;
  try {
    for (const auto& e : j) out.push_back(storedFailure(e));
  } catch (const json::exception& e) {
    return failf("failed to decode {}: {}", core::pathToUtf8(file_), e.what());
  }
  return out;
}

Result<std::vector<NtfsRightsFailure>> FailureLog::list() {
  std::lock_guard lock(failuresMu_);
  if (!loaded_) {
    // A failed read returns here with loaded_ still false, so the next call tries the file again.
    list_ = OZ_TRY(readFile());
    loaded_ = true;
  }
  return list_;
}

Status FailureLog::persist() {
  std::lock_guard lock(failuresMu_);
  if (list_.empty()) {
    std::error_code ec;
    fs::remove(file_, ec);
    // A file that is already gone is the wanted outcome, not a failure.
    if (ec && ec != std::errc::no_such_file_or_directory)
      return failf("failed to remove {}: {}", core::pathToUtf8(file_), ec.message());
    return {};
  }
  json all = json::array();
  for (const auto& f : list_) all.push_back(storedJson(f));
  return os::writeFileAtomic(file_, all.dump(2));
}

}  // namespace ozmir::ntfs
