#include "app/options.h"

#include <algorithm>

#include "app/build.h"
#include "app/diagnostics.h"
#include "universe/text_input.h"

namespace kestrine {
namespace {

constexpr std::array<std::string_view, kPairTypeCount> kPairTypeNames = {
    "BBS_SSB", "BxS_SxB", "xBS_xSB", "BSx_SBx", "xxB_xxB", "xxS_xxS", "BBS_BSB"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Applies one argument to the options; a refusal throws its usage Fault.
void apply_argument(const std::string& argument, Options& options) {
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) {
    report_usage_error(std::string_view(argument).substr(0, 2), 6);
  }
  const std::string_view value = std::string_view(argument).substr(2);
  switch (lower(argument[1])) {
    case 't': {
      const std::optional<PairType> type = pair_type_from_name(value);
      if (!type) report_usage_error(value, 11);
      options.pair_types[static_cast<std::size_t>(*type)] = true;
      return;
    }
    case 'b': options.binary_file_name = value; return;
    case 's': options.sector_file_name = value; return;
    case 'r': options.port_file_name = value; return;
    case 'o': options.report_file_name = value; return;
    case 'n':
      options.sector_count = read_uint16(value);
      if (options.sector_count == 0) report_usage_error(value, 5);
      return;
    case 'z': {
      const std::uint16_t sector = read_uint16(value);
      if (sector == 0) report_usage_error(value, 14);
      options.zap_list.push_back(sector);
      return;
    }
    case 'c':
      options.min_capacity = value == "0" ? 0 : read_uint16(value);
      if (value != "0" && options.min_capacity == 0) report_usage_error(value, 12);
      return;
    case 'a': options.as_reported = true; return;
    case 'p':
      if (kReducedBuild) break;
      options.priority_class = read_int32(value);
      if (options.priority_class <= 0 || options.priority_class > 4) report_usage_error(value, 8);
      return;
    case 'd':
      if (kReducedBuild) break;
      options.priority_delta = value == "0" ? 0 : read_int32(value);
      if (value != "0" && (options.priority_delta <= 0 || options.priority_delta > 31)) {
        report_usage_error(value, 9);
      }
      return;
    case 'h':
    case '?': report_usage_error("", 0);
  }
  report_usage_error(std::string_view(argument).substr(0, 2), 6);
}

}  // namespace

std::string_view pair_type_name(PairType type) { return kPairTypeNames[static_cast<std::size_t>(type)]; }

std::optional<PairType> pair_type_from_name(std::string_view keyword) {
  for (std::size_t t = 0; t < kPairTypeCount; ++t) {
    if (same_ignoring_case(keyword, kPairTypeNames[t])) return static_cast<PairType>(t);
  }
  return std::nullopt;
}

Options parse_command_line(const std::vector<std::string>& arguments) {
  Options options;
  for (const std::string& argument : arguments) apply_argument(argument, options);
  if (options.sector_file_name.empty() || options.port_file_name.empty()) report_usage_error("", 0);
  if (std::none_of(options.pair_types.begin(), options.pair_types.end(), [](bool on) { return on; })) {
    options.pair_types[static_cast<std::size_t>(PairType::xBS_xSB)] = true;
  }
  return options;
}

}  // namespace kestrine
