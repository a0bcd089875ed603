#pragma once
// The demo platform's command line.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ozmir::demo {

struct Options {
  std::string host = "127.0.0.1";
  int port = 443;
  std::filesystem::path dataDir;
  std::string clientId;            // the one registered OAuth client
  int codeLifetimeSeconds = 60;
  std::vector<std::string> roots;        // created under storage/ at start
  std::vector<std::string> sharedRoots;  // roots listed with type "shared"
  std::filesystem::path directoryFile;   // users and groups seed (JSON)
  int generatedUsers = 5;
  int generatedGroups = 2;
  std::string controlSecret;       // empty: a random one
  bool verbose = false;
  // Everything the control endpoint can also change, as one control change.
  nlohmann::json behaviour = nlohmann::json::object();
  bool showHelp = false;
};

// Parses argv (without the program name). Pure: touches no file.
Result<Options> parseOptions(const std::vector<std::string>& args);

std::string usageText();

}  // namespace ozmir::demo
