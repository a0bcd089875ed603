// The users and groups directory: page requests, the accepted answer shapes
// and the paging over them.
#include <cmath>

#include "core/logger.h"
#include "core/text.h"
#include "platform/arvello_headers.h"
#include "platform/directory.h"
#include "platform/http_client.h"
#include "platform/json_fields.h"
#include "platform/platform_api.h"

namespace ozmir::platform {

using nlohmann::json;

void to_json(json& j, const ArvelloUser& u) {
  j = json{{"id", u.ID}, {"login", u.Login}, {"name", u.Name}, {"email", u.Email}, {"type", u.Type}};
}

// Reads leniently: a missing or non-string text field becomes empty text instead of throwing.
// Unlike the page readers below, it takes "type" from the JSON rather than setting it.
void from_json(const json& j, ArvelloUser& u) {
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // The contains check must come first, as operator[] on a const json must not be used with a
  // missing key.
  u.ID = j.contains("id") ? idText(j["id"]) : "";
  u.Login = text("login");
  u.Name = text("name");
  u.Email = text("email");
  u.Type = text("type");
}

std::string idText(const json& id) {
  if (id.is_null()) return "";
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return id.dump();
  if (id.is_number_float()) {
    double v = id.get<double>();
    // A whole number such as 42.0 is cast so that it prints as "42", while 1.5 keeps its JSON
    // form. The bound lies just under 2^63, about 9.22e18, so that the cast can't overflow; 1e19
    // goes to dump() instead.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18) return std::to_string(static_cast<int64_t>(v));
    return id.dump();
  }
  return id.dump();
}

namespace {

// Bounds fetchAll when the total isn't reached. Running into it is no error: the records gathered
// so far are returned.
constexpr int kMaxPages = 100;

std::string textField(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whether every element is an object whose "id", when given, is text: the
// direct-array shape and the text-id lists of the wrapped shape.
bool idsAreText(const json& list) {
  for (const auto& e : list) {
    if (!e.is_object()) return false;
    auto id = e.find("id");
    if (id != e.end() && !id->is_null() && !id->is_string()) return false;
  }
  return true;
}

// An empty array passes, so callers that need records test for emptiness themselves.
bool listOfObjects(const json& list) {
  if (!list.is_array()) return false;
  for (const auto& e : list)
    if (!e.is_object()) return false;
  return true;
}

ArvelloUser userAsGiven(const json& e) {
  return ArvelloUser{idText(e.value("id", json())), textField(e, "login"), textField(e, "name"), textField(e, "email"),
                     "user"};
}

ArvelloUser userFromWrapped(const json& e) {
  ArvelloUser u;
  u.ID = idText(e.value("id", json()));
  u.Email = textField(e, "email");
  u.Login = textField(e, "login");
  // Reads u.Email, so the email must be set before this line.
  if (u.Login.empty()) u.Login = u.Email;
  u.Name = textField(e, "name");
  if (u.Name.empty()) {
    std::string first = textField(e, "firstname"), last = textField(e, "lastname");
    // With firstname "Ann" and lastname "Lee" the name is "Ann Lee"; with one of them missing it
    // is the other alone, without a stray space, and with both missing it stays empty.
    u.Name = first.empty() ? last : last.empty() ? first : first + " " + last;
  }
  u.Type = "user";
  return u;
}

ArvelloUser groupAsGiven(const json& e) {
  return ArvelloUser{idText(e.value("id", json())), textField(e, "login"), textField(e, "name"), "", "group"};
}

ArvelloUser groupFromWrapped(const json& e) {
  ArvelloUser g = groupAsGiven(e);
  if (g.Name.empty()) g.Name = g.Login;
  return g;
}

// The list must have passed idsAreText or listOfObjects first, since the make functions call
// value(), which throws on an element that isn't an object. The order of the list is kept.
template <typename F>
std::vector<ArvelloUser> records(const json& list, F make) {
  std::vector<ArvelloUser> out;
  for (const auto& e : list) out.push_back(make(e));
  return out;
}

// The named list of a wrapped answer: empty when absent or null, nothing
// when it is not a list of objects (the shape fails).
std::optional<json> wrappedList(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return json::array();
  if (!listOfObjects(*it)) return std::nullopt;
  return *it;
}

std::vector<std::string> keysOf(const json& o) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : o.items()) keys.push_back(k);
  return keys;
}

std::string joinKeys(const std::vector<std::string>& keys) {
  std::string s = "[";
  for (size_t i = 0; i < keys.size(); i++) s += (i ? " " : "") + keys[i];
  return s + "]";
}

void logUsers(const std::vector<ArvelloUser>& users) {
  for (size_t i = 0; i < users.size(); i++)
    OZ_LOG("[Arvello-User-{}] ID: {}, Login: {}, Name: {}, Email: {}", i, users[i].ID, users[i].Login, users[i].Name,
           users[i].Email);
}

void logGroups(const std::vector<ArvelloUser>& groups) {
  for (size_t i = 0; i < groups.size(); i++)
    OZ_LOG("[Arvello-Group-{}] ID: {}, Login: {}, Name: {}", i, groups[i].ID, groups[i].Login, groups[i].Name);
}

// Shape 3: an array field whose first element names an identifier and a login.
bool looksLikeUserList(const json& v) {
  // Only the first element is tested for the identifying keys, but listOfObjects then makes sure
  // that the rest can be read as records.
  if (!v.is_array() || v.empty() || !v[0].is_object()) return false;
  const json& first = v[0];
  bool id = first.contains("id") || first.contains("user_id");
  bool login = first.contains("login") || first.contains("email") || first.contains("username");
  return id && login && listOfObjects(v);
}

}  // namespace

// Tries the direct array, then the named lists, then any field that looks like a user list, and
// takes the first that fits. Text that isn't JSON fits none: with exceptions off, parse gives a
// discarded value, which is neither array nor object and ends in the decode error.
Result<DirectoryPage> parseUsersPage(std::string_view body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_array() && !j.empty() && idsAreText(j)) {
    auto users = records(j, userAsGiven);
    OZ_LOG("[Arvello-API] Successfully parsed {} users from direct array", users.size());
    logUsers(users);
    // The array brings no total, so its own count stands in, and fetchAll stops at such a page.
    return DirectoryPage{users, static_cast<int64_t>(users.size())};
  }
  if (j.is_object()) {
    auto users = wrappedList(j, "users"), data = wrappedList(j, "data"), items = wrappedList(j, "items"),
         objects = wrappedList(j, "objects");
    auto total = optInt(j, "nb_total_objects");
    // A numeric id in one of these three lists rules the shape out, which leaves the answer to the
    // field scan further down. "objects" isn't tested, so its ids may be numbers.
    bool textIds = users && data && items && idsAreText(*users) && idsAreText(*data) && idsAreText(*items);
    if (textIds && objects && total) {
      OZ_LOG("[Arvello-API] Wrapped response parsed: Users={}, Data={}, Items={}, Objects={}", users->size(),
             data->size(), items->size(), objects->size());
      // The first non-empty list wins and the others are ignored: with two records in "users" and
      // five in "data", the page holds two. The pointers avoid copying the lists.
      for (const json* list : {&*users, &*data, &*items}) {
        if (list->empty()) continue;
        auto out = records(*list, userFromWrapped);
        logUsers(out);
        return DirectoryPage{out, static_cast<int64_t>(out.size())};
      }
      if (!objects->empty()) {
        auto out = records(*objects, userFromWrapped);
        logUsers(out);
        // Only this list uses nb_total_objects. When the answer has none, the total is 0, which
        // fetchAll doesn't stop on.
        return DirectoryPage{out, total->value_or(0)};
      }
    }
  }
  if (!j.is_object())
    return failf("failed to decode response: expected array or wrapped object, got: {}", std::string(body));
  auto keys = keysOf(j);
  OZ_LOG("[Arvello-API] Response structure keys: {}", joinKeys(keys));
  // An object whose known lists were all empty or unfit gets here too. Fields are scanned in key
  // order, so when "members" and "accounts" both fit, "accounts" is taken.
  for (const auto& [key, value] : j.items()) {
    if (!looksLikeUserList(value)) continue;
    OZ_LOG("[Arvello-API] Found user array in field: {}", key);
    auto out = records(value, userFromWrapped);
    logUsers(out);
    return DirectoryPage{out, static_cast<int64_t>(out.size())};
  }
  OZ_LOG("[Arvello-API] Full response structure: {}", j.dump());
  return failf("unexpected response structure from Arvello API. Expected array or object with 'users', 'data', or "
               "'items' field. Found keys: {}",
               joinKeys(keys));
}

// Differs from parseUsersPage in three ways: "objects" is looked at before the other lists, ids in
// wrapped lists may be numbers, and no scan of unknown fields follows.
Result<DirectoryPage> parseGroupsPage(std::string_view body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_array() && !j.empty() && idsAreText(j)) {
    auto groups = records(j, groupAsGiven);
    OZ_LOG("[Arvello-API] Successfully parsed {} groups from direct array", groups.size());
    logGroups(groups);
    return DirectoryPage{groups, static_cast<int64_t>(groups.size())};
  }
  if (j.is_object()) {
    auto objects = wrappedList(j, "objects"), groups = wrappedList(j, "groups"), data = wrappedList(j, "data"),
         items = wrappedList(j, "items");
    auto total = optInt(j, "nb_total_objects");
    if (objects && groups && data && items && total) {
      OZ_LOG("[Arvello-API] Wrapped groups response parsed: Groups={}, Data={}, Items={}, Objects={}", groups->size(),
             data->size(), items->size(), objects->size());
      if (!objects->empty()) {
        auto out = records(*objects, groupFromWrapped);
        logGroups(out);
        return DirectoryPage{out, total->value_or(0)};
      }
      for (const json* list : {&*groups, &*data, &*items})
        if (!list->empty()) {
          auto out = records(*list, groupFromWrapped);
          return DirectoryPage{out, static_cast<int64_t>(out.size())};
        }
    }
  }
  return fail("unable to parse groups from API response");
}

namespace {

// The offset counts records to skip, not pages. A status other than 200 becomes an error that
// carries the body, so the parsers see only successful answers.
Result<std::string> getDirectoryPage(rclone::Rclone& rc, const Cancel& cancel, std::string_view what, int64_t offset) {
  session::ArvelloInfo info = rc.session().values();
  HttpRequest req;
  req.url = fmt::format("https://{}/api/{}?offset_start={}", info.ArvelloPlatform, what, offset);
  req.header("Content-Type", "application/json");
  auto res = sendSignedIn(rc.session(), cancel, std::move(req));
  if (!res) return wrapErr("request failed", res.error());
  if (res->status != 200) return failf("API returned status {}: {}", res->status, res->body);
  return std::move(res->body);
}

using PageFetch = Result<DirectoryPage> (*)(rclone::Rclone&, const Cancel&, int64_t);

// Asks for page after page until the gathered count reaches the reported total. With a total of
// 250 and pages of 100, the offsets are 0, 100 and 200, and the third page of 50 ends the loop.
Result<std::vector<ArvelloUser>> fetchAll(rclone::Rclone& rc, const Cancel& cancel, PageFetch page,
                                          std::string_view what) {
  std::vector<ArvelloUser> all;
  int64_t offset = 0;
  for (int i = 0; i < kMaxPages; i++) {
    // An error on a later page also drops the records already gathered, so a failure never looks
    // like a short list.
    auto p = OZ_TRY(page(rc, cancel, offset));
    const auto got = static_cast<int64_t>(p.records.size());
    for (auto& r : p.records) all.push_back(std::move(r));
    // The total is tested only above 0, since 0 means that none was reported.
    if (got == 0 || (p.total > 0 && static_cast<int64_t>(all.size()) >= p.total)) break;
    // Advances by what came, so the platform's page size needn't be known.
    offset += got;
  }
  OZ_LOG("[Arvello-API] Fetched {} {} across paginated calls", all.size(), what);
  return all;
}

std::string preview(const std::string& body) { return body.substr(0, 200); }

}  // namespace

Result<DirectoryPage> fetchArvelloUsersPage(rclone::Rclone& rc, const Cancel& cancel, int64_t offset) {
  auto body = OZ_TRY(getDirectoryPage(rc, cancel, "users", offset));
  OZ_LOG("[Arvello-API] Response body preview: {}", preview(body));
  return parseUsersPage(body);
}

Result<DirectoryPage> fetchArvelloGroupsPage(rclone::Rclone& rc, const Cancel& cancel, int64_t offset) {
  auto body = OZ_TRY(getDirectoryPage(rc, cancel, "groups", offset));
  OZ_LOG("[Arvello-API] Groups response body preview: {}", preview(body));
  return parseGroupsPage(body);
}

Result<std::vector<ArvelloUser>> fetchArvelloUsers(rclone::Rclone& rc, const Cancel& cancel) {
  return fetchAll(rc, cancel, fetchArvelloUsersPage, "users");
}

Result<std::vector<ArvelloUser>> fetchArvelloGroups(rclone::Rclone& rc, const Cancel& cancel) {
  return fetchAll(rc, cancel, fetchArvelloGroupsPage, "groups");
}

Result<UsersAndGroups> fetchArvelloUsersAndGroups(rclone::Rclone& rc, const Cancel& cancel) {
  // Only a clear "no" refuses the call. When the check itself fails, that is logged and the fetch
  // goes on.
  auto admin = IsCurrentUserAdmin(rc, cancel);
  if (!admin) OZ_LOG("[Arvello-API] admin check failed before user/group fetch: {}", admin.error());
  else if (!*admin) return fail("Arvello admin rights required");
  UsersAndGroups out;
  auto users = fetchArvelloUsers(rc, cancel);
  // Users are required, unlike groups: an error here fails the whole call before groups are asked
  // for.
  if (!users) return wrapErr("failed to fetch users", users.error());
  out.users = std::move(*users);
  auto groups = fetchArvelloGroups(rc, cancel);
  if (!groups) OZ_LOG("[Arvello-API] Warning: Failed to fetch groups: {}", groups.error());
  else out.groups = std::move(*groups);
  return out;
}

}  // namespace ozmir::platform
