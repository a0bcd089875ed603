// Account, validation probes, quotas, roots and folder listings.
#include <algorithm>
#include <charconv>

#include "server.h"

namespace ozmir::demo {
namespace {

using nlohmann::json;

// Accepts text only when the whole of it is a positive decimal number that fits int64_t: "12"
// gives 12, while "", "12x", "0", "-3" and a number too large give nothing. from_chars stops at
// the first character it can't use, so `end` has to be checked as well as the error code.
std::optional<int64_t> parseId(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v <= 0) return std::nullopt;
  return v;
}

// Starts from an explicit array so that a folder without subfolders gives [] and not null.
json foldersJSON(const std::vector<FolderRef>& folders) {
  json out = json::array();
  for (const auto& f : folders) out.push_back({{"id", f.id}, {"name", f.name}});
  return out;
}

// A configured `used` wins over the measured size even when it is 0, since presence is tested, not
// value. With quota 1000, no `used` and 250 real bytes the result is {"quota": 1000, "used": 250}.
json quotaJSON(const QuotaScope& configured, uint64_t realUsed) {
  return {{"quota", configured.quota ? json(*configured.quota) : json(nullptr)},
          {"used", configured.used ? *configured.used : static_cast<int64_t>(realUsed)}};
}

}  // namespace

// The handlers keep a reference to `p`, so it must outlive the server. Those that depend on
// switches take a new snapshot per request, so a change shows from the next request on.
void registerFolderRoutes(httplib::Server& server, Platform& p) {
  server.Get("/api/account", [&p](const httplib::Request&, httplib::Response& res) {
    BehaviourValues v = p.behaviour.snapshot();
    sendJSON(res, 200, {{"id", 1},
                        {"login", "admin"},
                        {"email", "admin@demo.arvello.test"},
                        {"name", "Demo Administrator"},
                        {"role", v.role},
                        {"can_admin", v.canAdmin}});
  });

  server.Get("/api/oauth2/apps", [&p](const httplib::Request&, httplib::Response& res) {
    sendJSON(res, 200, json::array({{{"client_id", p.options.clientId}, {"name", "OzmirImport"}}}));
  });

  server.Get("/api/quotas", [&p](const httplib::Request& req, httplib::Response& res) {
    BehaviourValues v = p.behaviour.snapshot();
    // Walks the whole storage on each request; platform and user both fall back to this total when
    // no `used` is configured.
    uint64_t total = p.folders->totalBytes();
    // Sent as it is when the request names no folder; otherwise replaced below by an object that
    // also carries the folder's id.
    json folder = {{"quota", nullptr}, {"used", 0}};
    if (req.has_param("folder")) {
      auto id = parseId(req.get_param_value("folder"));
      if (!id) return sendError(res, 400, "folder must be a folder id");
      auto counts = p.folders->count(*id);
      if (!counts) return sendError(res, 404, "folder not found");
      folder = quotaJSON(v.folderQuota, counts->bytes);
      folder["folder"] = *id;
    }
    sendJSON(res, 200, {{"platform", quotaJSON(v.platformQuota, total)}, {"user", quotaJSON(v.userQuota, total)}, {"folder", folder}});
  });

  server.Get("/api/roots", [&p](const httplib::Request&, httplib::Response& res) {
    auto roots = p.folders->roots();
    if (!roots) return sendError(res, 500, roots.error().message());
    const auto& shared = p.options.sharedRoots;
    json out = json::array();
    for (const auto& r : *roots) {
      // The type depends only on whether the root's name is among the configured shared roots.
      bool isShared = std::find(shared.begin(), shared.end(), r.name) != shared.end();
      out.push_back({{"id", r.id},
                     {"type", isShared ? "shared" : "personal"},
                     {"name", r.name},
                     {"content", {{"folders", foldersJSON(r.folders)}}}});
    }
    sendJSON(res, 200, out);
  });

  server.Get(R"(/api/folder/(\d+))", [&p](const httplib::Request& req, httplib::Response& res) {
    // The route lets only digits through, but 0 and numbers beyond int64_t still fail here and
    // answer 404.
    auto id = parseId(req.matches[1].str());
    if (!id) return sendError(res, 404, "folder not found");
    // Only the parameter's presence counts, so full=0 also selects this summary. list() and
    // count() look at the disk separately, so a folder removed between them gives 404.
    if (req.has_param("full")) {
      auto listing = p.folders->list(*id);
      auto counts = p.folders->count(*id);
      if (!listing || !counts) return sendError(res, 404, "folder not found");
      return sendJSON(res, 200, {{"id", *id},
                                 {"name", listing->name},
                                 {"type", "folder"},
                                 {"nb_files", counts->files},
                                 {"nb_folders", counts->folders},
                                 {"size", counts->bytes}});
    }
    auto l = p.folders->list(*id);
    if (!l) return sendError(res, 404, "folder not found");
    json files = json::array();
    for (const auto& f : l->files) files.push_back({{"name", f.name}, {"size", f.size}});
    json body = {{"id", l->id},
                 {"type", "folder"},
                 {"name", l->name},
                 {"content", {{"folders", foldersJSON(l->folders)}, {"files", files}}}};
    // A parentId of 0 marks a root, which is sent without parent_id.
    if (l->parentId != 0) body["parent_id"] = l->parentId;
    res.set_header("Cache-Control", "no-cache");
    sendJSON(res, 200, body);
  });
}

}  // namespace ozmir::demo
