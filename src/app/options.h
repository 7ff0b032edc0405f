// The command line: one Options record for the whole run, read from the
// arguments and never changed afterwards.
#ifndef KESTRINE_APP_OPTIONS_H_
#define KESTRINE_APP_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pairs/pair_type.h"
#include "ports/zap.h"

namespace kestrine {

// The layout of the report file.
enum class ReportFormat { Text, Csv };

struct Options {
  std::uint16_t sector_count = 1000;
  std::uint16_t min_capacity = 0;
  bool as_reported = false;
  std::int32_t priority_class = 2;
  std::int32_t priority_delta = 0;
  PairTypeSet pair_types{};
  std::string binary_file_name;
  std::string sector_file_name;
  std::string port_file_name;
  std::string report_file_name = "pairs.lst";
  ZapList zap_list;
  ReportFormat report_format = ReportFormat::Text;
  // The sectors whose neighbours the run explains after the search, in the
  // order of their switches.
  std::vector<std::uint16_t> explained_sectors;
  // The sector where the player is: the pairs are then reported nearest first.
  std::optional<std::uint16_t> location_sector;

  bool selected(PairType type) const { return pair_types[static_cast<std::size_t>(type)]; }
};

// Reads the arguments (without the program's name) into Options, applies the
// default pair type and checks that both input files are named. A refused
// argument throws the usage Fault of its code.
Options parse_command_line(const std::vector<std::string>& arguments);

}  // namespace kestrine

#endif  // KESTRINE_APP_OPTIONS_H_
