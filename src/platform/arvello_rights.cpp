// The rights request: one platform user or group gets access to one folder.
#include <charconv>

#include "core/logger.h"
#include "core/text.h"
#include "platform/arvello_headers.h"
#include "platform/directory.h"
#include "platform/http_client.h"

namespace ozmir::platform {

// Read alone gives browse, read and download; write alone gives browse, write, edit and del but no
// read or download. Share needs manage or both of the others, so read with write sets the same
// seven flags as manage.
RightsFlags rightsFlags(bool read, bool write, bool manage) {
  RightsFlags f;
  f.browse = read || write || manage;
  f.read = f.download = read || manage;
  f.write = f.edit = f.del = write || manage;
  f.share = manage || (read && write);
  return f;
}

nlohmann::json rightsPayload(int64_t folderID, int64_t targetID, const RightsFlags& f) {
  nlohmann::json j{{"folder_id", folderID}, {"target_id", targetID}};
  auto put = [&](const char* key, bool on) {
    if (on) j[key] = true;
  };
  put("browse", f.browse);
  put("read", f.read);
  put("download", f.download);
  put("write", f.write);
  put("edit", f.edit);
  // The member is named del because delete is a C++ keyword; the key is "delete".
  put("delete", f.del);
  put("share", f.share);
  return j;
}

namespace {

// from_chars stops at the first character that isn't a digit, so "12a" is caught by comparing end
// with the end of the text, and a number too large for 64 bits by ec. A leading minus is accepted,
// a leading plus or space isn't.
Result<int64_t> decimalID(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return fail("not a decimal integer");
  return v;
}

}  // namespace

Status setArvelloFolderRights(rclone::Rclone& rc, const Cancel& cancel, std::string_view folderIDPath,
                              std::string_view targetID, bool read, bool write, bool manage) {
  std::string_view folder = folderIDPath;
  // "10/11" becomes "11", and a text without a slash stays whole. A trailing slash leaves nothing,
  // which decimalID refuses.
  if (auto slash = folder.rfind('/'); slash != std::string_view::npos) folder = folder.substr(slash + 1);
  OZ_LOG("[Arvello-API] Setting rights for user {} on folder {}", targetID, folder);
  auto folderID = decimalID(folder);
  if (!folderID) return wrapErr(fmt::format("invalid Arvello folder ID {}", quote(folder)), folderID.error());
  // Both ids are checked before the request is built, so a bad one sends nothing.
  auto target = decimalID(targetID);
  if (!target) return wrapErr(fmt::format("invalid Arvello user/group ID {}", quote(targetID)), target.error());
  RightsFlags f = rightsFlags(read, write, manage);
  OZ_LOG("[Arvello-API] Rights payload for target_id={} on folder_id={}: browse={} read={} download={} write={} "
         "edit={} delete={} share={}",
         *target, *folderID, f.browse, f.read, f.download, f.write, f.edit, f.del, f.share);

  session::ArvelloInfo info = rc.session().values();
  HttpRequest req;
  req.method = "POST";
  req.url = fmt::format("https://{}/api/right", info.ArvelloPlatform);
  req.header("Content-Type", "application/json");
  req.body = rightsPayload(*folderID, *target, f).dump();
  auto res = sendSignedIn(rc.session(), cancel, std::move(req));
  if (!res) return wrapErr("request failed", res.error());
  if (res->status != 200 && res->status != 201) return failf("API returned status {}: {}", res->status, res->body);
  OZ_LOG("[Arvello-API] Successfully set rights for user {}", targetID);
  return {};
}

}  // namespace ozmir::platform
