#pragma once
// The update server's manifest and the pure rules applied to it.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ozmir::housekeeping {

struct UpdateManifest {
  std::string Version;  // "version"
  std::string Name;     // "name"
  std::string MD5;      // "md5" (lower-cased)
  std::string URL;      // "url"
  std::string Comment;  // "comment"
};

// Decodes and checks a manifest body: fields trimmed, md5 lower-cased, the
// four required fields present.
Result<UpdateManifest> decodeUpdateManifest(std::string_view body);

// Up to two manifest addresses derived from the base URL, with the version,
// system, processor, system version and platform as query values.
Result<std::vector<std::string>> buildUpdateManifestCandidates(std::string_view baseUrl,
                                                               std::string_view currentVersion,
                                                               std::string_view platform,
                                                               std::string_view osVersionHint);

// The name or address holds the product hint (empty hint: everything).
bool manifestMatchesProduct(const UpdateManifest& m, std::string_view hint);
// A Windows installer: the name (or, without one, the address) ends in .exe or .msi.
bool manifestMatchesCurrentPlatform(const UpdateManifest& m);

std::vector<int> parseVersionParts(std::string_view text);
bool isNewerVersion(std::string_view current, std::string_view remote);

// major.minor.build, major.minor or major by what is known, else "windows".
std::string osVersionHint(int major, int minor, int build);

// Whether `programDir` is one of the two folders the installer puts the
// program in under LOCALAPPDATA (compared without regard to case).
bool isInstalledProgramDir(std::string_view programDir, std::string_view localAppData);

}  // namespace ozmir::housekeeping
