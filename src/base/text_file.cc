/*
 * Looks at the first four bytes for a wide encoding, then scans 4096-byte chunks from the given
 * offset for a line feed.
 */
#include "base/text_file.h"

#include <string>

#include "base/text_source.h"

namespace kestrine {

std::optional<std::uint64_t> line_start_after(std::istream& file, std::uint64_t from) {
  constexpr std::size_t kChunk = 4096;
  std::string chunk(kChunk, '\0');
  file.seekg(0);
  file.read(chunk.data(), 4);
  if (TextSource::starts_wide(
          std::string_view(chunk.data(), static_cast<std::size_t>(file.gcount()))))
    return std::nullopt;
  // A file under four bytes has set failbit, which would make the next seek fail.
  file.clear();
  file.seekg(static_cast<std::streamoff>(from));
  for (std::uint64_t at = from; file;) {
    file.read(chunk.data(), kChunk);
    const auto n = static_cast<std::size_t>(file.gcount());
    const std::size_t feed = std::string_view(chunk.data(), n).find('\n');
    if (feed != std::string_view::npos) {
      file.clear();
      // The byte at `from` counts too: from 10, a feed at index 0 gives 11.
      const std::uint64_t start = at + feed + 1;
      file.seekg(static_cast<std::streamoff>(start));
      if (!file) return std::nullopt;
      return start;
    }
    at += n;
  }
  return std::nullopt;
}

}  // namespace kestrine
