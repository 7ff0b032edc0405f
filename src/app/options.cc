/*
 * Turns the argument list into an Options record, one argument at a time from left to right. Each
 * argument is a slash or dash, a letter in either case and a value joined to it; a later switch
 * overwrites an earlier one, except for those that collect pair types or sectors. The first
 * refused argument throws, so no partly filled record reaches the caller. What depends on the
 * whole list, the two input files and the default pair type, is settled after the last argument.
 */
#include "app/options.h"

#include <algorithm>

#include "app/build.h"
#include "app/usage.h"
#include "base/text_input.h"

namespace kestrine {
namespace {

// A sector number as "/z", "/w" and "/l" take it: 0 is refused with `code`.
std::uint16_t read_sector(std::string_view value, UsageCode code) {
  // The result is 0 for text without a number as well as for a real 0, and 65536 wraps to it, so
  // one test refuses them all.
  const std::uint16_t sector = read_uint16(value);
  if (sector == 0) report_usage_error(value, code);
  return sector;
}

// Applies one argument to the options; a refusal throws its usage Fault.
void apply_argument(const std::string& argument, Options& options) {
  // The length is tested first because the switch letter is read from index 1 further down.
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) {
    report_usage_error(std::string_view(argument).substr(0, 2), UsageCode::kInvalidParameter);
  }
  const std::string_view value = std::string_view(argument).substr(2);
  switch (ascii_lower(argument[1])) {
    case 't': {
      const std::optional<PairType> type = pair_type_from_name(value);
      if (!type) report_usage_error(value, UsageCode::kInvalidPairType);
      options.pair_types[static_cast<std::size_t>(*type)] = true;
      return;
    }
    case 'b': options.binary_file_name = value; return;
    case 's': options.sector_file_name = value; return;
    case 'r': options.port_file_name = value; return;
    case 'o': options.report_file_name = value; return;
    case 'n':
      options.sector_count = read_uint16(value);
      if (options.sector_count == 0) report_usage_error(value, UsageCode::kInvalidSectorCount);
      return;
    case 'z': options.zap_list.push_back(read_sector(value, UsageCode::kInvalidZapSector)); return;
    case 'c':
      // A result of 0 can also mean unreadable text, so only the exact text "0" counts as zero:
      // "/c0" passes and "/c00" is refused.
      options.min_capacity = value == "0" ? 0 : read_uint16(value);
      if (value != "0" && options.min_capacity == 0)
        report_usage_error(value, UsageCode::kInvalidCapacity);
      return;
    case 'a': options.as_reported = true; return;
    case 'p':
      // Breaking out leads to the report at the end of the function, so the reduced build refuses
      // this letter as an unknown one.
      if (kReducedBuild) break;
      options.priority_class = read_int32(value);
      if (options.priority_class <= 0 || options.priority_class > 4)
        report_usage_error(value, UsageCode::kInvalidPriorityClass);
      return;
    case 'd':
      if (kReducedBuild) break;
      options.priority_delta = value == "0" ? 0 : read_int32(value);
      if (value != "0" && (options.priority_delta <= 0 || options.priority_delta > 31)) {
        report_usage_error(value, UsageCode::kInvalidPriorityDelta);
      }
      return;
    case 'f': {
      if (kReducedBuild) break;
      // Lower-cased in a copy, so that a refusal still quotes the value as it was typed.
      std::string format(value);
      std::transform(format.begin(), format.end(), format.begin(), ascii_lower);
      if (format == "text") {
        options.report_format = ReportFormat::Text;
      } else if (format == "csv") {
        options.report_format = ReportFormat::Csv;
      } else {
        report_usage_error(value, UsageCode::kInvalidReportFormat);
      }
      return;
    }
    case 'w':
      if (kReducedBuild) break;
      options.explained_sectors.push_back(read_sector(value, UsageCode::kInvalidSectorToExplain));
      return;
    case 'l':
      if (kReducedBuild) break;
      options.location_sector = read_sector(value, UsageCode::kInvalidLocationSector);
      return;
    case 'h':
    case '?': report_usage_error("", UsageCode::kNoMessage);
  }
  report_usage_error(std::string_view(argument).substr(0, 2), UsageCode::kInvalidParameter);
}

}  // namespace

Options parse_command_line(const std::vector<std::string>& arguments) {
  Options options;
  for (const std::string& argument : arguments) apply_argument(argument, options);
  if (options.sector_file_name.empty() || options.port_file_name.empty())
    report_usage_error("", UsageCode::kNoMessage);
  // Only now is it known whether a /t was given; with "/tbxs_sxb" alone the default type stays
  // off.
  if (std::none_of(options.pair_types.begin(), options.pair_types.end(),
                   [](bool on) { return on; })) {
    options.pair_types[static_cast<std::size_t>(PairType::xBS_xSB)] = true;
  }
  return options;
}

}  // namespace kestrine
