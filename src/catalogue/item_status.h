#pragma once
// The status words of the catalogue's rows, each spelled once. They are
// string literals so that statements built from them stay compile-time
// text: `"... WHERE status = " OZ_FILE_SEEN`. A misspelt status is then a
// compile error rather than a query that silently matches nothing.
//
// Files:   seen (catalogued, not yet sent) -> copied | failed
// Folders: pending (catalogued, not yet on the platform) -> created | failed
#define OZ_FILE_SEEN "'seen'"
#define OZ_FILE_COPIED "'copied'"
#define OZ_FILE_FAILED "'failed'"
#define OZ_FOLDER_PENDING "'pending'"
#define OZ_FOLDER_CREATED "'created'"
#define OZ_FOLDER_FAILED "'failed'"

// The failure codes no later run can mend: a name the platform refuses, the
// files and folders below a folder it refuses, a file the source no longer
// has. Every other failure (the source or the platform out of reach, a
// time-out, a refused write, a full quota) may pass, and a resume retries it.
#define OZ_FINAL_FAILURE_CODES "('INVALID_NAME', 'PARENT_FOLDER_REFUSED', 'ANCESTOR_FOLDER_REFUSED', 'SOURCE_GONE')"
