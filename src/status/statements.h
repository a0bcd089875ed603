#pragma once
// Update statements shared by the single-item operations and the batch.
#include <string_view>

#include "catalogue/item_status.h"

namespace ozmir::status::sql {

// ?1 size (-1 keeps), ?2 md5, ?3 sha1 (empty keeps), ?4 provider, ?5 folder, ?6 name.
inline constexpr std::string_view kMarkCopied =
    "UPDATE files SET status = " OZ_FILE_COPIED ", hash_ok = 1, "
    "size = CASE WHEN ?1 = -1 THEN size ELSE ?1 END, "
    "md5 = CASE WHEN ?2 = '' THEN md5 ELSE ?2 END, "
    "sha1 = CASE WHEN ?3 = '' THEN sha1 ELSE ?3 END "
    "WHERE provider_id = ?4 AND folder_remote = ?5 AND name = ?6";

// ?1 message, ?2 code, ?3 provider, ?4 folder, ?5 folder (backslash form), ?6 name.
inline constexpr std::string_view kMarkFailed =
    "UPDATE files SET status = " OZ_FILE_FAILED ", hash_ok = 0, error_message = ?1, error_code = ?2 "
    "WHERE provider_id = ?3 AND folder_remote IN (?4, ?5) AND name = ?6";

// ?1 provider, ?2..?4 the path in slash, given and backslash form. A failed
// folder never becomes created.
inline constexpr std::string_view kMarkFolderCreated =
    "UPDATE folders SET status = " OZ_FOLDER_CREATED " "
    "WHERE provider_id = ?1 AND path IN (?2, ?3, ?4) AND status IS NOT " OZ_FOLDER_FAILED;

// ?1 message, ?2 code, ?3 provider, ?4..?6 the three path forms.
inline constexpr std::string_view kMarkFolderFailed =
    "UPDATE folders SET status = " OZ_FOLDER_FAILED ", error_message = ?1, error_code = ?2 "
    "WHERE provider_id = ?3 AND path IN (?4, ?5, ?6)";

}  // namespace ozmir::status::sql
