/*
 * Loads a whole file into a string under a size limit, which is tested twice: against the reported
 * size before opening, and against the bytes that were read.
 */
#include "core/file_read.h"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "core/path_utf8.h"
#include "core/text.h"

namespace ozmir::core {

Result<std::string> readFileAtMost(const std::filesystem::path& file, std::size_t limit, std::string_view what) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // A size that cannot be determined is no error yet; opening and reading then decide.
  if (!ec && size > limit)
    return failf("{} {} holds {} MiB, more than the {} MiB any real one needs: it was not read", what,
                 quote(pathToUtf8(file)), size >> 20, limit >> 20);
  std::ifstream in(file, std::ios::binary);
  if (!in) return failf("cannot open {} {}", what, quote(pathToUtf8(file)));
  std::string text;
  // Read with the bound as well: the size may have grown meanwhile.
  text.resize((ec ? limit : std::min<std::size_t>(static_cast<std::size_t>(size), limit)) + 1);
  // Reaching the end before the buffer is full sets eof and fail but not bad, so gcount gives the
  // true length.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return failf("cannot read {} {}", what, quote(pathToUtf8(file)));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > limit)
    return failf("{} {} holds more than the {} MiB any real one needs: it was not read", what,
                 quote(pathToUtf8(file)), limit >> 20);
  return text;
}

}  // namespace ozmir::core
