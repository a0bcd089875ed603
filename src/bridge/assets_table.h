#pragma once

namespace ozmir::bridge {

struct AssetEntry {
  const char* path;  // "/index.html"
  const char* begin;
  const char* end;
};

// Ends with an entry whose path is null.
extern const AssetEntry kAssetTable[];

}  // namespace ozmir::bridge
