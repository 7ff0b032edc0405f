// The banner, the usage text and the usage reporter: what a refused argument, a
// missing file name or a file that cannot be opened prints.
#ifndef KESTRINE_APP_USAGE_H_
#define KESTRINE_APP_USAGE_H_

#include <string>
#include <string_view>

namespace kestrine {

// What was refused or could not be opened; each code but kNoMessage and
// kBinaryFileNotOpened has a message line of its own.
enum class UsageCode : int {
  kNoMessage,  // help, or an input file not named
  kBadSectorFileName,
  kBadReportFileName,
  kInvalidSectorCount,
  kInvalidParameter,
  kInvalidPriorityClass,
  kInvalidPriorityDelta,
  kBadPortFileName,
  kInvalidPairType,
  kInvalidCapacity,
  kBinaryFileNotOpened,  // no message line
  kInvalidZapSector,
  kInvalidReportFormat,
  kInvalidSectorToExplain,
  kInvalidLocationSector,
};

// The banner line and the usage text, as printed after a refused argument.
std::string banner_and_usage();

// Throws the usage Fault (status 1): a line end, the banner and the usage, and
// for a code with a message a blank line, the message, `text` and two line ends.
[[noreturn]] void report_usage_error(std::string_view text, UsageCode code);

}  // namespace kestrine

#endif  // KESTRINE_APP_USAGE_H_
