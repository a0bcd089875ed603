#pragma once
// A demo layout for the shim tests: a configuration with the platform
// remote, a folder map, a storage folder and a source tree.
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace ozmir::test {

// build/demo/rclone
inline std::filesystem::path shimPath() { return OZ_SHIM_PATH; }

struct DemoLayout {
  TempDir dir;
  std::filesystem::path config = dir / "rclone.conf";
  std::filesystem::path mapFile = dir / "folders.json";
  std::filesystem::path storage = dir / "storage" / "Root";
  std::filesystem::path source = dir / "source";

  DemoLayout() {
    std::filesystem::create_directories(storage);
    std::filesystem::create_directories(source);
    writeFile(config, "[gdrive]\ntype = drive\n\n[arvello]\ntype = arvello\nbase_url = https://127.0.0.1\n"
                      "token = {}\nroot = 17\n");
    writeFile(mapFile, "{\"17\": \"" + storage.string() + "\"}");
  }
  std::string mapEnv() const { return "OZ_SHIM_FOLDER_MAP=" + mapFile.string(); }
  void addFile(const std::string& rel, const std::string& content = "data") {
    std::filesystem::create_directories((source / rel).parent_path());
    writeFile(source / rel, content);
  }
};

}  // namespace ozmir::test
