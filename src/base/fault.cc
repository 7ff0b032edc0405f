/*
 * Turns error codes into the text a failed run ends with, and throws it in a Fault together with
 * the exit status. The reporters look their codes up in small tables through one template, and the
 * two for bad data share one layout. The interrupt check throws in the same way, so run_program
 * can end the run in one place.
 */
#include "base/fault.h"

#include <iterator>

#include "platform/platform.h"

namespace kestrine {
namespace {

template <typename Code>
struct Message {
  Code code;
  const char* text;
};

// kExceedsSectorCount has no row because its text holds the sector count, which
// report_sector_data_error fills in.
constexpr Message<SectorDataCode> kSectorDataDetails[] = {
    {SectorDataCode::kNotInteger, "Not a valid integer."},
    {SectorDataCode::kDuplicate, "Duplicate sector data."},
};

constexpr Message<PortDataCode> kPortDataDetails[] = {
    {PortDataCode::kNotEnoughSectors, "Not enough sectors in binary file."},
    {PortDataCode::kTooManySectors, "Too many sectors in binary file."},
    {PortDataCode::kBadClass, "Invalid port class in binary file."},
};

constexpr Message<FileCode> kFileMessages[] = {
    {FileCode::kSectorFileReadFailed, "Error reading sector file."},
    {FileCode::kPortFileReadFailed, "Error reading port file."},
    {FileCode::kReportWriteFailed, "Error writing to report file."},
    {FileCode::kBinaryFileReadFailed, "Error reading binary port file."},
    {FileCode::kBinaryFileWriteFailed, "Error writing binary port file."},
};

// The code's text, empty when the table has none.
template <typename Code, std::size_t N>
std::string message_of(const Message<Code> (&table)[N], Code code) {
  for (const Message<Code>& message : table) {
    if (message.code == code) return message.text;
  }
  return {};
}

// The sector data and port data reporters differ only in their heading and details.
[[noreturn]] void report_data_error(const char* heading, std::string_view text, std::uint64_t line,
                                    const std::string& detail) {
  std::string out = "\n\n";
  out += heading;
  out += std::to_string(line);
  out += ": ";
  out += text;
  out += "\n\n";
  if (!detail.empty()) out += detail + "\n";
  throw Fault(kBadData, std::move(out));
}

}  // namespace

void report_sector_data_error(std::string_view text, std::uint64_t line, SectorDataCode code,
                              unsigned sector_count) {
  std::string detail = message_of(kSectorDataDetails, code);
  if (code == SectorDataCode::kExceedsSectorCount) {
    detail = "Exceeds number of sectors (" + std::to_string(sector_count) + ").";
  }
  report_data_error("Bad sector data on line ", text, line, detail);
}

void report_port_data_error(std::string_view text, std::uint64_t line, PortDataCode code) {
  report_data_error("Bad port data on line ", text, line, message_of(kPortDataDetails, code));
}

void report_file_error(FileCode code) {
  std::string out = "\n\n";
  const std::string message = message_of(kFileMessages, code);
  // A code without a row leaves just the two line ends, but the Fault is still thrown with its
  // status.
  if (!message.empty()) out += message + '\n';
  throw Fault(kFileError, std::move(out));
}

std::string out_of_memory_text() { return "\nOut of memory.\n"; }

std::string aborting_text() { return "\n\nAborting.\n"; }

// An interrupt is only noticed when this is called, so a long step needs calls of its own to end
// early. run_program tests the interrupt again and prints the same text even if another fault got
// there first.
void check_interrupt() {
  if (platform::interrupted()) throw Fault(kInterrupted, aborting_text());
}

}  // namespace kestrine
