/*
 * Changes the status of many files and folders at once, with SQL limited to one provider's rows.
 * Some methods settle seen files as copied and pending folders as created; the others spread a
 * failure between folders and files. Apart from the chosen folder in FailEverythingUnder, the
 * updates touch just files still seen and folders still pending, so settled rows keep their
 * result. A failure that cannot pass hands down a "REFUSED" code, other failures a "FAILED" one.
 */
#include "catalogue/item_status.h"
#include "core/text.h"
#include "status/audit.h"
#include "status/service.h"

namespace ozmir::status {

Status Service::MarkAllSeenAsCopied(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  auto r = OZ_TRY(repo_.db().exec(
      "UPDATE files SET status = " OZ_FILE_COPIED ", hash_ok = 1 WHERE provider_id = ? AND status = " OZ_FILE_SEEN, providerId));
  // A run that changes no row leaves no audit line.
  if (r.rowsAffected > 0)
    OZ_AUDIT("file status=copied provider={} bulk=seen->copied rows={}", providerId, r.rowsAffected);
  return {};
}

Status Service::MarkAllPendingFoldersAsCreated(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  OZ_CHECK(repo_.db().exec("UPDATE folders SET status = " OZ_FOLDER_CREATED " WHERE provider_id = ? AND status = " OZ_FOLDER_PENDING,
                           providerId));
  return {};
}

// Builds the condition "is the root or lies below it" for a column. The root must be bound as ?2,
// and an empty root matches every row. With root "A/B" the first four characters are compared with
// "A/B/": "A/B/C" matches, "A/BC" does not. Separators are compared as stored, and the column name
// goes into the SQL as text, so it has to be a fixed name.
std::string underRoot(std::string_view column) {
  const std::string c(column);
  return "(?2 = '' OR " + c + " = ?2 OR substr(" + c + ", 1, length(?2) + 1) = ?2 || '/')";
}

// ?1 and ?2 are numbered because underRoot repeats ?2: the provider is bound first, the root
// second.
Status Service::MarkSeenAsCopiedUnder(const Cancel& cancel, int64_t providerId, std::string_view root) {
  OZ_CHECK(cancel.check());
  auto r = OZ_TRY(repo_.db().exec("UPDATE files SET status = " OZ_FILE_COPIED ", hash_ok = 1 WHERE provider_id = ?1 AND "
                                  "status = " OZ_FILE_SEEN " AND " + underRoot("folder_remote"),
                                  providerId, root));
  if (r.rowsAffected > 0)
    OZ_AUDIT("file status=copied provider={} bulk=seen->copied root={} rows={}", providerId, quote(root),
             r.rowsAffected);
  return {};
}

// The root folder's own row is included, since underRoot also accepts an equal path.
Status Service::MarkPendingFoldersCreatedUnder(const Cancel& cancel, int64_t providerId, std::string_view root) {
  OZ_CHECK(cancel.check());
  auto r = OZ_TRY(repo_.db().exec("UPDATE folders SET status = " OZ_FOLDER_CREATED " WHERE provider_id = ?1 AND "
                                  "status = " OZ_FOLDER_PENDING " AND " + underRoot("path"),
                                  providerId, root));
  if (r.rowsAffected > 0)
    OZ_AUDIT("folder status=created provider={} bulk=pending->created root={} rows={}", providerId, quote(root),
             r.rowsAffected);
  return {};
}

// The recursion climbs one level per step. For "A/B/C", the path without slashes is "ABC";
// trimming those characters from the right stops at the last slash and leaves "A/B/", and the
// outer rtrim makes it "A/B". "A" follows, and ends the climb as it has no slash. UNION drops
// paths already reached, so a parent shared by many folders is expanded once.
Status Service::MarkFoldersOfCopiedFilesCreated(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  // The folders of copied files and every folder above them, built once: a
  // search of the copied files per pending folder read each copied file
  // again for every folder that had none, seconds at a resume's start on a
  // large import. rtrim(p, <p without its slashes>) cuts the last name off.
  auto r = OZ_TRY(repo_.db().exec(
      "WITH RECURSIVE reached(p) AS ("
      "SELECT DISTINCT folder_remote FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_COPIED " "
      "UNION SELECT rtrim(rtrim(p, replace(p, '/', '')), '/') FROM reached WHERE instr(p, '/') > 0) "
      "UPDATE folders SET status = " OZ_FOLDER_CREATED " WHERE provider_id = ?1 AND status = " OZ_FOLDER_PENDING
      " AND path IN (SELECT p FROM reached)",
      providerId));
  if (r.rowsAffected > 0)
    OZ_AUDIT("folder status=created provider={} cascade=copied-files->folders rows={}", providerId, r.rowsAffected);
  return {};
}

// Looks at the file's own folder, not at those above it. With "A" failed, a file in "A/B" is
// reached once "A/B" has failed too, which CascadeFailedFoldersToDescendants brings about. Both
// sides are compared with "/" as separator.
Status Service::CascadeFailedFoldersToFiles(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  auto r = OZ_TRY(repo_.db().exec(
      "UPDATE files SET status = " OZ_FILE_FAILED ", hash_ok = 0, error_message = 'Parent folder could not be created', "
      // Below a folder whose failure never passes, neither does the file's.
      "error_code = CASE WHEN REPLACE(folder_remote, '\\', '/') IN (SELECT REPLACE(path, '\\', '/') FROM folders "
      "WHERE provider_id = ?1 AND status = " OZ_FOLDER_FAILED " AND error_code IN " OZ_FINAL_FAILURE_CODES ") "
      "THEN 'PARENT_FOLDER_REFUSED' ELSE 'PARENT_FOLDER_FAILED' END "
      "WHERE provider_id = ?1 AND status = " OZ_FILE_SEEN " AND REPLACE(folder_remote, '\\', '/') IN ("
      "SELECT REPLACE(path, '\\', '/') FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_FAILED ")",
      providerId));
  if (r.rowsAffected > 0)
    OZ_AUDIT("file status=failed provider={} cascade=folder->files rows={}", providerId, r.rowsAffected);
  return {};
}

// The root must be "/"-separated: the stored paths are converted for the comparison, the argument
// is not.
Status Service::FailEverythingUnder(const Cancel& cancel, int64_t providerId, std::string_view root,
                                   std::string_view errorMessage) {
  OZ_CHECK(cancel.check());
  const std::string code = extractErrorCode(errorMessage);
  // The chosen folder keeps the code found in the message; this flag picks the codes for what lies
  // below it.
  const bool final = !failureCanPass(code);
  // The three updates commit together, so the folder is not marked failed while its contents still
  // wait.
  auto tx = OZ_TRY(repo_.db().beginTx());
  auto self = OZ_TRY(tx.exec("UPDATE folders SET status = " OZ_FOLDER_FAILED ", error_message = ?3, error_code = ?4 "
                             "WHERE provider_id = ?1 AND REPLACE(path, '\\', '/') = ?2",
                             providerId, root, errorMessage, code));
  // The chosen folder may have no row to carry the reason: what is below it
  // carries it.
  const std::string why = "the chosen folder could not be created on the platform: " + std::string(errorMessage);
  // ?3 is the code and ?4 the text here and in the next statement, the reverse of the one above;
  // the bound values follow that.
  auto below = OZ_TRY(tx.exec("UPDATE folders SET status = " OZ_FOLDER_FAILED ", error_message = ?4, error_code = ?3 "
                              "WHERE provider_id = ?1 AND status = " OZ_FOLDER_PENDING
                              " AND substr(REPLACE(path, '\\', '/'), 1, length(?2) + 1) = ?2 || '/'",
                              providerId, root, final ? "ANCESTOR_FOLDER_REFUSED" : "ANCESTOR_FOLDER_FAILED", why));
  // Files directly in the root match by equality, those deeper down by the prefix "root/".
  auto files = OZ_TRY(tx.exec("UPDATE files SET status = " OZ_FILE_FAILED ", hash_ok = 0, error_message = ?4, "
                              "error_code = ?3 WHERE provider_id = ?1 AND status = " OZ_FILE_SEEN
                              " AND (REPLACE(folder_remote, '\\', '/') = ?2 OR "
                              "substr(REPLACE(folder_remote, '\\', '/'), 1, length(?2) + 1) = ?2 || '/')",
                              providerId, root, final ? "PARENT_FOLDER_REFUSED" : "PARENT_FOLDER_FAILED", why));
  OZ_CHECK(tx.commit());
  // Logged after the commit, so the line reports stored changes. It is written even for zero
  // counts: rows=0 shows that the chosen folder had no row.
  OZ_AUDIT("folder status=failed provider={} root={} code={} err={} rows={} below={} files={}", providerId,
           quote(root), quote(code), quote(auditCompact(errorMessage)), self.rowsAffected, below.rowsAffected,
           files.rowsAffected);
  return {};
}

// A failed file fails its own folder just when the failure points at the folder: its text has
// "folder not found" or its code is PARENT_FOLDER_FAILED. Other file errors leave the folder
// pending. NULLIF turns an empty text into NULL, so COALESCE keeps a reason already there and
// fills in the default otherwise.
Status Service::CascadeFailedFilesToFolders(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  // "folder not found" is rclone's final answer for a parent folder it had
  // cached; LIKE matches it in any letter case.
  auto r = OZ_TRY(repo_.db().exec(
      "UPDATE folders SET status = " OZ_FOLDER_FAILED ", "
      "error_message = COALESCE(NULLIF(error_message, ''), 'Child file failed to copy'), "
      "error_code = COALESCE(NULLIF(error_code, ''), 'CHILD_FILE_FAILED') "
      "WHERE provider_id = ?1 AND status = " OZ_FOLDER_PENDING " AND REPLACE(path, '\\', '/') IN ("
      "SELECT REPLACE(folder_remote, '\\', '/') FROM files WHERE provider_id = ?1 AND status = " OZ_FILE_FAILED " "
      "AND folder_remote IS NOT NULL AND folder_remote <> '' "
      "AND (error_message LIKE '%folder not found%' OR error_code = 'PARENT_FOLDER_FAILED'))",
      providerId));
  if (r.rowsAffected > 0)
    OZ_AUDIT("folder status=failed provider={} cascade=files->folder rows={}", providerId, r.rowsAffected);
  return {};
}

// A single run reaches every depth, because the prefix test does not depend on the levels between.
// The failed paths carry a trailing "/": "A/B/" matches "A/B/C" but neither "A/B" itself nor
// "A/BC". One final failure among the ancestors is enough for ANCESTOR_FOLDER_REFUSED, even if a
// nearer one could pass. A missing error code counts as not final.
Status Service::CascadeFailedFoldersToDescendants(const Cancel& cancel, int64_t providerId) {
  OZ_CHECK(cancel.check());
  // Ancestry is an exact prefix of the path plus "/": a LIKE pattern would
  // let "_" and "%" in folder names act as wildcards ("my_docs" failing
  // "my-docs/...") and would join "Docs" with a distinct "docs" of a
  // case-sensitive source. The failed paths are gathered once, not per row.
  auto r = OZ_TRY(repo_.db().exec(
      "WITH failed(p, final) AS MATERIALIZED ("
      "SELECT REPLACE(path, '\\', '/') || '/', COALESCE(error_code, '') IN " OZ_FINAL_FAILURE_CODES
      " FROM folders WHERE provider_id = ?1 AND status = " OZ_FOLDER_FAILED ") "
      "UPDATE folders SET status = " OZ_FOLDER_FAILED ", "
      "error_message = COALESCE(NULLIF(error_message, ''), 'Ancestor folder failed to be created'), "
      // Below a folder whose failure never passes, neither does theirs.
      "error_code = COALESCE(NULLIF(error_code, ''), CASE WHEN EXISTS (SELECT 1 FROM failed WHERE failed.final AND "
      "substr(REPLACE(folders.path, '\\', '/'), 1, length(failed.p)) = failed.p) THEN 'ANCESTOR_FOLDER_REFUSED' "
      "ELSE 'ANCESTOR_FOLDER_FAILED' END) "
      "WHERE provider_id = ?1 AND status = " OZ_FOLDER_PENDING " AND EXISTS ("
      "SELECT 1 FROM failed WHERE substr(REPLACE(folders.path, '\\', '/'), 1, length(failed.p)) = failed.p)",
      providerId));
  if (r.rowsAffected > 0)
    OZ_AUDIT("folder status=failed provider={} cascade=ancestor->descendants rows={}", providerId, r.rowsAffected);
  return {};
}

}  // namespace ozmir::status
