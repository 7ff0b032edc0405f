// For the unit tests: the inputs that a fast reading and its general reading
// are both run over. Every short text of a small alphabet, and the seed inputs
// that the fuzz targets start from (the tests are built with the source
// folder's path in KESTRINE_SOURCE_DIR).
#ifndef KESTRINE_BASE_TEST_INPUTS_H_
#define KESTRINE_BASE_TEST_INPUTS_H_

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrine {

// Adds every text of 1 to max_length characters from the alphabet.
inline void add_every_text(std::string_view alphabet, int max_length,
                           std::vector<std::string>& texts) {
  std::vector<std::string> shorter = {""};
  for (int length = 1; length <= max_length; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : shorter) {
      for (const char c : alphabet) longer.push_back(text + c);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
    shorter = std::move(longer);
  }
}

// The bytes of every input in fuzz/corpus/<target>, in name order; none when
// the folder cannot be found, which the tests take as a failure.
inline std::vector<std::string> fuzz_corpus(std::string_view target) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(KESTRINE_SOURCE_DIR) / "fuzz" / "corpus" / target;
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> inputs;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// The lines of a text input, split at its line feeds.
inline std::vector<std::string_view> lines_of_input(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const std::size_t feed = std::min(input.find('\n'), input.size());
    lines.push_back(input.substr(0, feed));
    input.remove_prefix(std::min(feed + 1, input.size()));
  }
  return lines;
}

}  // namespace kestrine

#endif  // KESTRINE_BASE_TEST_INPUTS_H_
