// Faults and their console text. Every fault the program detects is thrown as a
// Fault that carries the exit status and the exact text to print; only the entry
// point prints it and ends the process, so destructors restore the terminal and
// remove temporary files on every way out.
#ifndef KESTRINE_APP_DIAGNOSTICS_H_
#define KESTRINE_APP_DIAGNOSTICS_H_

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
  kUsage = 1,  // also a run stopped by Ctrl-C
  kBadData = 2,
  kOutOfMemory = 3,
  kFileError = 4,
};

// The banner line and the usage text, as printed after a refused argument.
std::string banner_and_usage();

[[noreturn]] void report_usage_error(std::string_view text, int code);
// sector_count is the N that the detail line of code 101 names.
[[noreturn]] void report_sector_data_error(std::string_view text, std::uint64_t line, int code,
                                           unsigned sector_count);
[[noreturn]] void report_port_data_error(std::string_view text, std::uint64_t line, int code);
[[noreturn]] void report_file_error(int code);
[[noreturn]] void report_out_of_memory();

// Console text of the reporters that the entry point prints itself.
std::string out_of_memory_text();
std::string aborting_text();

// Ends the run the way Ctrl-C does once the interrupt has arrived. Phases call it
// per line, sector or record, so an interrupt is noticed promptly.
void check_interrupt();

}  // namespace kestrine

#endif  // KESTRINE_APP_DIAGNOSTICS_H_
