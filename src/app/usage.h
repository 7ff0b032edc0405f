// The banner, the usage text and the usage reporter: what a refused argument, a
// missing file name or a file that cannot be opened prints.
#ifndef KESTRINE_APP_USAGE_H_
#define KESTRINE_APP_USAGE_H_

#include <string>
#include <string_view>

namespace kestrine {

// Codes 1, 2 and 7 are not used.
enum class UsageCode : int {
  kNoMessage = 0,  // help, or an input file not named
  kSectorFileName = 3,
  kReportFileName = 4,
  kSectorCount = 5,
  kParameter = 6,
  kPriorityClass = 8,
  kPriorityDelta = 9,
  kPortFileName = 10,
  kPairType = 11,
  kCapacity = 12,
  kBinaryFileName = 13,  // no message line
  kZapSector = 14,
  kInvalidReportFormat = 15,
  kInvalidSectorToExplain = 16,
};

// The banner line and the usage text, as printed after a refused argument.
std::string banner_and_usage();

// Throws the usage Fault (status 1): a line end, the banner and the usage, and
// for a code with a message a blank line, the message, `text` and two line ends.
[[noreturn]] void report_usage_error(std::string_view text, UsageCode code);

}  // namespace kestrine

#endif  // KESTRINE_APP_USAGE_H_
