#include "core/providers.h"

namespace ozmir::core {

const std::map<std::string, std::string>& providerKindByName() {
  static const std::map<std::string, std::string> byName{
      {"Google Drive", "gdrive"}, {"OneDrive", "onedrive"}, {"SharePoint", "sharepoint"},
      {"Box", "box"},             {"Dropbox", "dropbox"},
  };
  return byName;
}

const std::map<std::string, std::string>& providerNameByKind() {
  static const std::map<std::string, std::string> byKind = [] {
    std::map<std::string, std::string> m;
    for (const auto& [name, kind] : providerKindByName()) m.emplace(kind, name);
    return m;
  }();
  return byKind;
}

const RE2& tokenLinePattern() {
  static const RE2 re(R"((?m)^token\s*=\s*(\{.*\})$)");
  return re;
}

const RE2& retriesExhaustedPattern() {
  static const RE2 re(R"(after\s+\d+\s+retries?:)");
  return re;
}

}  // namespace ozmir::core
