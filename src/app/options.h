// The command line: one Options record for the whole run, read from the
// arguments and never changed afterwards.
#ifndef KESTRINE_APP_OPTIONS_H_
#define KESTRINE_APP_OPTIONS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {

// In the order in which the pair finder tests them.
enum class PairType { BBS_SSB, BxS_SxB, xBS_xSB, BSx_SBx, xxB_xxB, xxS_xxS, BBS_BSB };
inline constexpr std::size_t kPairTypeCount = 7;

// The keyword that "/t" accepts for each type.
std::string_view pair_type_name(PairType type);
std::optional<PairType> pair_type_from_name(std::string_view keyword);

// Sectors named with "/z", in command-line order, duplicates kept.
using ZapList = std::vector<std::uint16_t>;

struct Options {
  std::uint16_t sector_count = 1000;
  std::uint16_t min_capacity = 0;
  bool as_reported = false;
  std::int32_t priority_class = 2;
  std::int32_t priority_delta = 0;
  std::array<bool, kPairTypeCount> pair_types{};
  std::string binary_file_name;
  std::string sector_file_name;
  std::string port_file_name;
  std::string report_file_name = "pairs.lst";
  ZapList zap_list;

  bool selected(PairType type) const { return pair_types[static_cast<std::size_t>(type)]; }
};

// Reads the arguments (without the program's name) into Options, applies the
// default pair type and checks that both input files are named. A refused
// argument throws the usage Fault of its code.
Options parse_command_line(const std::vector<std::string>& arguments);

}  // namespace kestrine

#endif  // KESTRINE_APP_OPTIONS_H_
