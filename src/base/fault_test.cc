/*
 * Checks the console text and exit status of the three fault reporters. Each table row wraps one
 * reporter call in a closure, which caught() runs to turn the thrown Fault into a value. The loop
 * then compares that value with the row's status and its exact text, line ends included.
 */
#include "base/fault.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrine {
namespace {

// Returns a copy, so the Fault outlives its handler; an exception of another type passes through
// to the test framework.
Fault caught(const std::function<void()>& report) {
  try {
    report();
  } catch (const Fault& fault) {
    return fault;
  }
  ADD_FAILURE() << "the reporter returned";
  // ADD_FAILURE does not leave the function, so a value is still due; status -1 matches no row.
  return Fault(-1, "");
}

TEST(Reporters, TextsAndStatuses) {
  struct Case {
    std::function<void()> report;
    int status;
    std::string text;
  };
  // Input text is echoed unchanged: "  1 - 5" keeps its two leading spaces after the colon's own.
  // 399 names no FileCode, so only the two line ends remain.
  const std::vector<Case> cases = {
      {[] { report_sector_data_error("1001", 7, SectorDataCode::kExceedsSectorCount, 1000); }, 2,
       "\n\nBad sector data on line 7: 1001\n\nExceeds number of sectors (1000).\n"},
      {[] { report_sector_data_error("x", 70000, SectorDataCode::kNotInteger, 5); }, 2,
       "\n\nBad sector data on line 70000: x\n\nNot a valid integer.\n"},
      {[] { report_sector_data_error("5", 2, SectorDataCode::kDuplicate, 5); }, 2,
       "\n\nBad sector data on line 2: 5\n\nDuplicate sector data.\n"},
      {[] { report_port_data_error("  1 - 5", 3, PortDataCode::kMissingPart); }, 2,
       "\n\nBad port data on line 3:   1 - 5\n\n"},
      {[] { report_port_data_error("00", 4, PortDataCode::kNotNumber); }, 2,
       "\n\nBad port data on line 4: 00\n\n"},
      {[] { report_port_data_error("N/A", 0, PortDataCode::kNotEnoughSectors); }, 2,
       "\n\nBad port data on line 0: N/A\n\nNot enough sectors in binary file.\n"},
      {[] { report_port_data_error("N/A", 0, PortDataCode::kTooManySectors); }, 2,
       "\n\nBad port data on line 0: N/A\n\nToo many sectors in binary file.\n"},
      {[] { report_port_data_error("sector 9", 0, PortDataCode::kBadClass); }, 2,
       "\n\nBad port data on line 0: sector 9\n\nInvalid port class in binary file.\n"},
      {[] { report_file_error(FileCode::kSectorFileReadFailed); }, 4,
       "\n\nError reading sector file.\n"},
      {[] { report_file_error(FileCode::kPortFileReadFailed); }, 4,
       "\n\nError reading port file.\n"},
      {[] { report_file_error(FileCode::kReportWriteFailed); }, 4,
       "\n\nError writing to report file.\n"},
      {[] { report_file_error(FileCode::kBinaryFileReadFailed); }, 4,
       "\n\nError reading binary port file.\n"},
      {[] { report_file_error(FileCode::kBinaryFileWriteFailed); }, 4,
       "\n\nError writing binary port file.\n"},
      {[] { report_file_error(static_cast<FileCode>(399)); }, 4, "\n\n"},
  };
  for (const Case& c : cases) {
    const Fault fault = caught(c.report);
    // The expected text is added because a bare status mismatch would not tell which row failed.
    EXPECT_EQ(fault.status(), c.status) << c.text;
    EXPECT_EQ(fault.text(), c.text);
  }
}

}  // namespace
}  // namespace kestrine
