/*
 * Builds the text a run ends with when its command line or one of its files is refused. The usage
 * error function joins the banner, the option list and, where the code has one, a message naming
 * the refused text, then throws the whole as a Fault. Nothing is printed here: run_program catches
 * the fault, writes its text to the console and returns its status.
 */
#include "app/usage.h"

#include <cstdio>
#include <iterator>

#include "app/build.h"
#include "base/fault.h"

namespace kestrine {
namespace {

// kPriorityLines picks out entries of this array by index, so a line added or removed above "/p#"
// must shift those numbers too.
constexpr const char* kUsageLines[] = {
    "Usage: kestrine.exe [options]",
    "",
    "Options:",
    "",
    "/n# - number of sectors in universe (100 to 65535); default 1000",
    "/c# - minimum capacity of relevant products (0 to 65535); default 0",
    "/a - use capacities as reported - no calculations",
    "/p# - priority class (1 to 4); default=2",
    "/d# - priority delta (0 to 31); default=0",
    "/z# - zap port from binary data file",
    "/b<filename> - binary port data file",
    "/s<filename> - sector data file",
    "/r<filename> - port data file",
    "/o<filename> - report file; default 'pairs.lst'",
    "/t<mask> - type of ports to find:",
    "           BBS_SSB - Triple-trading pairs",
    "           BxS_SxB - Equipment/Fuel Ore trading",
    "           xBS_xSB - Equipment/Organics trading",
    "           BBS_BSB - Equipment/Organics trading, buying Fuel Ore",
    "           BSx_SBx - Organics/Fuel Ore trading",
    "           xxB_xxB - Sell/Steal/Move",
    "           xxS_xxS - Rob/Move",
    "",
    "           If none are specified, xBS_xSB is assumed.",
    "           You may use multiple /t switches.",
    "",
    "Example: kestrine /n5000 /ssectors.txt /rports.txt /txbs_xsb",
    "",
    "The above searches for port pairs which buy and sell organics, for the most",
    "cost-effective cross-trading, in a universe with 5000 sectors.",
    "Port data is read in from 'ports.txt', sector data from 'sectors.txt',",
    "and the results are written to the default of 'pairs.lst'.",
};

// Usage lines 8 and 9 (counted from 1) describe the priority switches.
constexpr std::size_t kPriorityLines[] = {7, 8};

struct UsageMessage {
  UsageCode code;
  const char* text;
};

// Searched by code, so the order of rows is free. Each text ends in a colon and a space because
// the refused text is appended directly to it.
constexpr UsageMessage kUsageMessages[] = {
    {UsageCode::kBadSectorFileName, "Bad sector data filename: "},
    {UsageCode::kBadReportFileName, "Bad report filename: "},
    {UsageCode::kInvalidSectorCount, "Invalid number of sectors: "},
    {UsageCode::kInvalidParameter, "Invalid parameter: "},
    {UsageCode::kInvalidPriorityClass, "Invalid priority class: "},
    {UsageCode::kInvalidPriorityDelta, "Invalid priority delta: "},
    {UsageCode::kBadPortFileName, "Bad port data filename: "},
    {UsageCode::kInvalidPairType, "Invalid port pair type: "},
    {UsageCode::kInvalidCapacity, "Invalid capacity number: "},
    {UsageCode::kInvalidZapSector, "Invalid zap sector: "},
    {UsageCode::kInvalidReportFormat, "Invalid report format: "},
    {UsageCode::kInvalidSectorToExplain, "Invalid sector to explain: "},
    {UsageCode::kInvalidLocationSector, "Invalid location sector: "},
};

// Returns null for a code without a row, such as kBinaryFileNotOpened; the caller then leaves out
// the refused text as well.
const char* usage_message(UsageCode code) {
  // The reduced build has no priority, report format, explain or location
  // switches, so no messages for them either.
  if (kReducedBuild &&
      (code == UsageCode::kInvalidPriorityClass || code == UsageCode::kInvalidPriorityDelta ||
       code == UsageCode::kInvalidReportFormat || code == UsageCode::kInvalidSectorToExplain ||
       code == UsageCode::kInvalidLocationSector)) {
    return nullptr;
  }
  for (const UsageMessage& message : kUsageMessages) {
    if (message.code == code) return message.text;
  }
  return nullptr;
}

}  // namespace

std::string banner_and_usage() {
  char banner[64];
  // The minor number is padded to two digits, so 5 prints as ".05"; snprintf cuts the text to fit
  // the buffer rather than overrun it.
  std::snprintf(banner, sizeof banner, "Corvanth Port Pair Finder v%u.%02u", kVersionMajor,
                kVersionMinor);
  std::string out = banner;
  out += " - by the kestrine developers\n";
  for (std::size_t i = 0; i < std::size(kUsageLines); ++i) {
    if (kReducedBuild && (i == kPriorityLines[0] || i == kPriorityLines[1])) continue;
    out += kUsageLines[i];
    out += '\n';
  }
  return out;
}

// Never returns, and callers rely on it: write_binary_file uses its optional straight after the
// check. With kBadPortFileName and "x.txt", the usage is followed by an empty line, "Bad port data
// filename: x.txt" and another empty line.
void report_usage_error(std::string_view text, UsageCode code) {
  std::string out = "\n";
  out += banner_and_usage();
  if (const char* message = usage_message(code)) {
    out += "\n";
    out += message;
    out += text;
    out += "\n\n";
  }
  // The fault owns a copy of `text`, whose source may be destroyed as the stack unwinds.
  throw Fault(kUsage, std::move(out));
}

}  // namespace kestrine
