// The command line: the input is the argument list, each argument ended by a
// NUL byte (the one byte a real argument cannot hold) or by the end of the
// input. No bytes are no arguments; a single NUL is one empty argument.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/fault.h"
#include "fuzz_support.h"

using kestrine::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < size) {
    const std::uint8_t* end = std::find(data + start, data + size, std::uint8_t{0});
    arguments.emplace_back(reinterpret_cast<const char*>(data + start),
                           static_cast<std::size_t>(end - (data + start)));
    start = static_cast<std::size_t>(end - data) + 1;
  }
  try {
    const kestrine::Options options = kestrine::parse_command_line(arguments);
    // What the run sequence relies on once the parser has let the arguments through.
    require(options.sector_count != 0);
    require(!options.sector_file_name.empty() && !options.port_file_name.empty());
    require(std::any_of(options.pair_types.begin(), options.pair_types.end(),
                        [](bool on) { return on; }));
    require(std::none_of(options.zap_list.begin(), options.zap_list.end(),
                         [](std::uint16_t s) { return s == 0; }));
    require(options.priority_class >= 1 && options.priority_class <= 4);
    require(options.priority_delta >= 0 && options.priority_delta <= 31);
  } catch (const kestrine::Fault&) {
  }
  return 0;
}
