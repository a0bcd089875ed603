#pragma once
// The front-end files compiled into the program.
#include <optional>
#include <string>
#include <string_view>

namespace ozmir::bridge {

struct Asset {
  std::string_view body;
  std::string contentType;
};

// "/" and unknown paths without an extension give index.html, so the
// single-page application can route on its own.
std::optional<Asset> findAsset(std::string_view urlPath);

std::string contentTypeFor(std::string_view path);

}  // namespace ozmir::bridge
