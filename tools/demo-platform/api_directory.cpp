// Users and groups pages, and rights on folders.
#include <charconv>

#include "core/text.h"
#include "server.h"

namespace ozmir::demo {
namespace {

using nlohmann::json;

constexpr const char* kRightFlags[] = {"browse", "read", "download", "write", "edit", "delete", "share"};

// Sends the slice of `all` that begins at offset_start, 0 when absent, with the full count beside
// it. With 5 entries, a page size of 2 and offset 4, the page holds one object and the total is 5;
// an offset past the end gives an empty list.
void sendPage(const httplib::Request& req, httplib::Response& res, const std::vector<json>& all, int pageSize) {
  long long offset = 0;
  if (req.has_param("offset_start")) {
    const std::string text = req.get_param_value("offset_start");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), offset);
    // The end check refuses trailing text such as 12abc; an empty or overflowing value fails
    // through ec.
    if (ec != std::errc() || end != text.data() + text.size() || offset < 0)
      return sendError(res, 400, "offset_start must be a whole number of at least 0");
  }
  json objects = json::array();
  for (size_t i = static_cast<size_t>(offset); i < all.size() && objects.size() < static_cast<size_t>(pageSize); ++i)
    objects.push_back(all[i]);
  sendJSON(res, 200, {{"nb_total_objects", all.size()}, {"objects", objects}});
}

// A right as the platform accepts it: two integer ids and boolean flags,
// nothing else.
Result<json> checkRight(const json& body) {
  // Also catches a body that is not JSON: the parse in the route then yields a discarded value,
  // which is no object.
  if (!body.is_object()) return fail("the body must be a JSON object");
  for (const auto& [key, value] : body.items()) {
    if (key == "folder_id" || key == "target_id") {
      if (!value.is_number_integer() || value.get<int64_t>() <= 0) return failf("{} must be a positive integer", key);
    } else if (std::find(std::begin(kRightFlags), std::end(kRightFlags), key) != std::end(kRightFlags)) {
      if (!value.is_boolean()) return failf("{} must be true or false", key);
    } else {
      return failf("unknown field {}", key);
    }
  }
  // The loop sees only the fields present, so the ids need this check; flags may be left out.
  if (!body.contains("folder_id") || !body.contains("target_id")) return fail("folder_id and target_id are required");
  return body;
}

}  // namespace

void registerDirectoryRoutes(httplib::Server& server, Platform& p) {
  server.Get("/api/users", [&p](const httplib::Request& req, httplib::Response& res) {
    sendPage(req, res, p.directory.users(), p.behaviour.snapshot().pageSize);
  });
  server.Get("/api/groups", [&p](const httplib::Request& req, httplib::Response& res) {
    sendPage(req, res, p.directory.groups(), p.behaviour.snapshot().pageSize);
  });

  // Nothing is stored until type, body, folder and target have passed, in that order. checkRight
  // comes before the lookups because they read both ids as integers without checking.
  server.Post("/api/right", [&p](const httplib::Request& req, httplib::Response& res) {
    if (!containsText(toLowerAscii(req.get_header_value("Content-Type")), "application/json"))
      return sendError(res, 415, "application/json body expected");
    auto right = checkRight(json::parse(req.body, nullptr, false));
    if (!right) return sendError(res, 400, right.error().message());
    if (!p.folders->exists((*right)["folder_id"].get<int64_t>())) return sendError(res, 404, "folder not found");
    if (!p.directory.knows((*right)["target_id"].get<int64_t>())) return sendError(res, 404, "user or group not found");
    if (auto st = p.rights->append(*right); !st) return sendError(res, 500, st.error().message());
    // Taken only after the append succeeded, so a failed one uses up no id.
    sendJSON(res, 201, {{"id", p.nextRightId++}});
  });
}

}  // namespace ozmir::demo
