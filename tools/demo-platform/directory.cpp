/*
 * Provides the users and groups of the demo platform and a log of rights requests. load() takes
 * the entries from a seed file or generates them, then runs both sources through one id check that
 * fills the set behind knows(). Users and groups share that set, so an id identifies one entry
 * across both lists. RightsLog is independent of this and adds one JSON line per call.
 */
#include "directory.h"

#include <fstream>

#include <fmt/format.h>

namespace ozmir::demo {
namespace {

using nlohmann::json;

// Text must be a number to its end: for "12x" stoll reads 2 of 3 characters, so the id is refused.
// Text that is no number or is out of range throws, and the empty catch lets it reach the same
// error.
Result<int64_t> idOf(const json& entry) {
  if (!entry.is_object() || !entry.contains("id")) return fail("every user and group needs an id");
  const json& id = entry["id"];
  if (id.is_number_integer()) return id.get<int64_t>();
  if (id.is_string()) {
    try {
      size_t used = 0;
      int64_t v = std::stoll(id.get<std::string>(), &used);
      if (used == id.get<std::string>().size()) return v;
    } catch (...) {
    }
  }
  return failf("id {} is not a decimal integer", id.dump());
}

}  // namespace

Result<Directory> Directory::load(const std::filesystem::path& file, int users, int groups) {
  Directory d;
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) return failf("cannot read {}", file.string());
    // With exceptions turned off, a syntax error gives a discarded value, which the object test
    // below catches too.
    json j = json::parse(in, nullptr, false);
    if (!j.is_object()) return failf("{} is not a JSON object", file.string());
    for (const char* key : {"users", "groups"}) {
      if (!j.contains(key)) continue;
      if (!j[key].is_array()) return failf("{}: {} must be an array", file.string(), key);
      auto& list = std::string_view(key) == "users" ? d.users_ : d.groups_;
      for (const auto& e : j[key]) list.push_back(e);
    }
  } else {
    static const char* kFirst[] = {"Alice", "Bruno", "Chloé", "David", "Emma", "Farid", "Gaëlle", "Hugo"};
    // The first names repeat after eight: i = 8 gives Alice again, with login user009 and id 1009.
    // Group ids start at 5001, so with groups present more than 4000 generated users collide and
    // fail the check below.
    for (int i = 0; i < users; ++i) {
      std::string first = kFirst[i % 8];
      std::string login = fmt::format("user{:03}", i + 1);
      d.users_.push_back({{"id", 1000 + i + 1},
                          {"login", login},
                          {"email", login + "@demo.arvello.test"},
                          {"firstname", first},
                          {"lastname", fmt::format("Demo{:03}", i + 1)},
                          {"name", fmt::format("{} Demo{:03}", first, i + 1)}});
    }
    for (int i = 0; i < groups; ++i) {
      d.groups_.push_back({{"id", 5000 + i + 1},
                           {"login", fmt::format("group{:02}", i + 1)},
                           {"name", fmt::format("Group {:02}", i + 1)}});
    }
  }
  for (const auto* list : {&d.users_, &d.groups_})
    for (const auto& e : *list) {
      int64_t id = OZ_TRY(idOf(e));
      if (!d.ids_.insert(id).second) return failf("id {} appears twice in the directory", id);
    }
  return d;
}

Status RightsLog::append(const json& right) {
  // dump() without indentation escapes line breaks inside strings, so each right stays on one
  // line.
  std::string line = right.dump() + "\n";
  std::lock_guard lock(fileMu_);
  std::ofstream out(file_, std::ios::app);
  out << line;
  // Also catches a failed open, because the stream's error state persists through the write.
  if (!out.flush()) return failf("cannot append to {}", file_.string());
  return {};
}

}  // namespace ozmir::demo
