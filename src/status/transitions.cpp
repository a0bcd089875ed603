/*
 * Records the outcome of single transfer items: each method turns one report about a file or a
 * folder into one UPDATE from statements.h. The given path is first brought into the forms that
 * statement compares, and the two failure reports also derive an error code from the message. The
 * methods share no state but the catalogue connection behind repo_, and each checks cancel before
 * using it. An SQL error goes back to the caller, and an audit line is written only when a row
 * matched.
 */
#include "core/logger.h"
#include "core/path_text.h"
#include "core/text.h"
#include "status/audit.h"
#include "status/service.h"
#include "status/statements.h"

namespace ozmir::status {

// The folder is compared in its slash form alone, so a report for a\b looks for a/b. A size of -1
// or an empty hash keeps the stored value: size -1 with an md5 and no sha1 changes the md5 only.
Status Service::MarkCopied(const Cancel& cancel, int64_t providerId, std::string_view folder, std::string_view name,
                           int64_t size, std::string_view md5, std::string_view sha1) {
  OZ_CHECK(cancel.check());
  const std::string slash = toSlash(folder);
  auto r = repo_.db().exec(sql::kMarkCopied, size, md5, sha1, providerId, slash, name);
  if (!r) {
    OZ_LOG("[ERROR] [MarkCopied] Failed to mark as copied: {}", r.error());
    return std::unexpected(r.error());
  }
  if (r->rowsAffected > 0) {
    OZ_AUDIT("file status=copied provider={} folder={} name={} size={}", providerId, quote(slash), quote(name), size);
  } else {
    OZ_LOG("[WARN] [MarkCopied] no rows updated (provider={} folder={} name={} size={} md5={} sha1={})", providerId,
           quote(slash), quote(name), size, quote(md5), quote(sha1));
  }
  return {};
}

Status Service::MarkFailed(const Cancel& cancel, int64_t providerId, std::string_view filePath,
                           std::string_view errorMessage) {
  OZ_CHECK(cancel.check());
  // The statement matches folder and name as separate columns. The folder is tried as split and in
  // backslash form, while the name must match exactly.
  const SplitPath split = splitFilePath(filePath);
  const std::string code = extractErrorCode(errorMessage);
  auto r = repo_.db().exec(sql::kMarkFailed, errorMessage, code, providerId, split.folder, toBackslash(split.folder),
                           split.name);
  if (!r) return std::unexpected(r.error());
  const std::string remote = toSlash(filePath);
  if (r->rowsAffected == 0) {
    OZ_LOG("[WARN] [MarkFailed] no rows updated (provider={} remote={} folder={} name={} code={})", providerId,
           quote(remote), quote(split.folder), quote(split.name), quote(code));
  } else {
    OZ_AUDIT("file status=failed provider={} remote={} folder={} name={} code={} err={}", providerId, quote(remote),
             quote(split.folder), quote(split.name), quote(code), quote(auditCompact(errorMessage)));
  }
  return {};
}

Status Service::MarkFolderCreated(const Cancel& cancel, int64_t providerId, std::string_view path) {
  OZ_CHECK(cancel.check());
  const std::string slash = toSlash(path), win = toBackslash(path);
  // Binding three forms lets a\b also find a row stored as a/b. The statement skips failed
  // folders, so a success reported for one changes nothing and ends in the warning below.
  auto r = repo_.db().exec(sql::kMarkFolderCreated, providerId, slash, path, win);
  if (!r) {
    OZ_LOG("[ERROR] [MarkFolderCreated] Failed to mark folder as created: {}", r.error());
    return std::unexpected(r.error());
  }
  if (r->rowsAffected == 0) {
    OZ_LOG("[WARN] [MarkFolderCreated] no rows updated (provider={} path={} normalized={} win={})", providerId,
           quote(path), quote(slash), quote(win));
  } else {
    OZ_AUDIT("folder status=created provider={} path={}", providerId, quote(slash));
  }
  return {};
}

Status Service::MarkFolderFailed(const Cancel& cancel, int64_t providerId, std::string_view path,
                                 std::string_view errorMessage) {
  OZ_CHECK(cancel.check());
  const std::string slash = toSlash(path);
  const std::string code = extractErrorCode(errorMessage);
  // Unlike the created update, this one sets no condition on the present status: a created folder
  // becomes failed, and a later failure replaces the earlier message and code.
  auto r = repo_.db().exec(sql::kMarkFolderFailed, errorMessage, code, providerId, slash, path, toBackslash(path));
  if (!r) {
    OZ_LOG("[ERROR] [MarkFolderFailed] Failed to mark folder as failed: {}", r.error());
    return std::unexpected(r.error());
  }
  // Shortened for the log lines only; the catalogue was given the whole message.
  const std::string err = auditCompact(errorMessage);
  if (r->rowsAffected == 0) {
    OZ_LOG("[WARN] [MarkFolderFailed] no rows updated (provider={} path={} code={} err={})", providerId, quote(slash),
           quote(code), quote(err));
  } else {
    OZ_AUDIT("folder status=failed provider={} path={} code={} err={}", providerId, quote(slash), quote(code),
             quote(err));
  }
  return {};
}

}  // namespace ozmir::status
