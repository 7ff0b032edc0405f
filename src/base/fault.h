// Faults and their console text. Every fault the program detects is thrown as a
// Fault that carries the exit status and the exact text to print; only the entry
// point prints it and ends the process, so destructors restore the terminal and
// remove temporary files on every way out.
#ifndef KESTRINE_BASE_FAULT_H_
#define KESTRINE_BASE_FAULT_H_

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace kestrine {

class Fault : public std::exception {
 public:
  Fault(int status, std::string text) : status_(status), text_(std::move(text)) {}
  int status() const { return status_; }
  // The console text, line ends included.
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int status_;
  std::string text_;
};

enum ExitStatus : int {
  kCompleted = 0,
  kUsage = 1,
  kInterrupted = 1,  // Ctrl-C shares the usage status
  kBadData = 2,
  kOutOfMemory = 3,
  kFileError = 4,
};

// What went wrong, as the reporters below take it; a code without a message of
// its own in its reporter's table prints no detail line.
enum class SectorDataCode : int {
  kExceedsSectorCount,
  kNotInteger,
  kDuplicate,
};

enum class PortDataCode : int {
  kMissingPart,
  kNotNumber,
  kNotEnoughSectors,
  kTooManySectors,
  kBadClass,
};

enum class FileCode : int {
  kSectorFileReadFailed,
  kPortFileReadFailed,
  kReportWriteFailed,
  kBinaryFileReadFailed,
  kBinaryFileWriteFailed,
};

// sector_count is the N that the detail line of kExceedsSectorCount names.
[[noreturn]] void report_sector_data_error(std::string_view text, std::uint64_t line,
                                           SectorDataCode code, unsigned sector_count);
[[noreturn]] void report_port_data_error(std::string_view text, std::uint64_t line,
                                         PortDataCode code);
[[noreturn]] void report_file_error(FileCode code);

// Console text of the faults that the entry point prints itself.
std::string out_of_memory_text();
std::string aborting_text();

// Ends the run the way Ctrl-C does once the interrupt has arrived. Phases call it
// per line, sector or record, so an interrupt is noticed promptly.
void check_interrupt();

}  // namespace kestrine

#endif  // KESTRINE_BASE_FAULT_H_
