#pragma once
// Records of the status service: the batch written by the transfer status
// writer, and the statistics and failed items shown to the user.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ozmir::status {

struct TransferStatusCopiedFile {
  std::string FolderRemote;
  std::string Name;
  int64_t Size = -1;  // -1 keeps the catalogued size
  std::string MD5;    // empty keeps the catalogued digest
  std::string SHA1;
};

struct TransferStatusFailedFile {
  std::string RemoteID;  // the file's path relative to the source root
  std::string ErrorMessage;
};

struct TransferStatusBatch {
  std::vector<TransferStatusCopiedFile> CopiedFiles;
  std::vector<TransferStatusFailedFile> FailedFiles;
  std::vector<std::string> CreatedFolders;

  bool empty() const { return CopiedFiles.empty() && FailedFiles.empty() && CreatedFolders.empty(); }
};

struct TransferStatusBatchResult {
  int64_t CopiedRows = 0;
  int64_t FailedRows = 0;
  int64_t CreatedFolderRows = 0;
};

struct TransferStats {
  int64_t TotalFiles = 0;      // "totalFiles"
  int64_t TotalFolders = 0;    // "totalFolders"
  int64_t TotalElements = 0;   // "totalElements"
  int64_t Successful = 0;      // "successful"
  int64_t Failed = 0;          // "failed"
  int64_t CreatedFolders = 0;  // "createdFolders"
  int64_t SuccessRate = 0;     // "successRate", whole percent rounded down
  int64_t Retryable = 0;       // "retryable": failed files and folders whose failure may pass
  int64_t NotImported = 0;     // "notImported": links and special files left out
};

inline void to_json(nlohmann::json& j, const TransferStats& s) {
  j = nlohmann::json{{"totalFiles", s.TotalFiles},         {"totalFolders", s.TotalFolders},
                     {"totalElements", s.TotalElements},   {"successful", s.Successful},
                     {"failed", s.Failed},                 {"createdFolders", s.CreatedFolders},
                     {"successRate", s.SuccessRate},     {"retryable", s.Retryable},
                     {"notImported", s.NotImported}};
}

struct FailedFile {
  std::string Path;       // "path"
  std::string Name;       // "name"
  std::string Error;      // "error"
  std::string ErrorCode;  // "errorCode"
  bool Retryable = false; // "retryable": the next run sends it again
};

inline void to_json(nlohmann::json& j, const FailedFile& f) {
  j = nlohmann::json{{"path", f.Path},
                     {"name", f.Name},
                     {"error", f.Error},
                     {"errorCode", f.ErrorCode},
                     {"retryable", f.Retryable}};
}

}  // namespace ozmir::status
