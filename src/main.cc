/*
 * Prepares the process and console, passes the arguments to run_program, and flushes standard
 * output before the console is ended. If end_by_signal returns, the status from run_program
 * becomes the exit code.
 */
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kestrine::platform::keep_freed_memory();
  kestrine::platform::open_missing_standard_descriptors();
  kestrine::platform::install_interrupt_handler();
  kestrine::platform::begin_console();
  const std::vector<std::string> arguments = kestrine::platform::program_arguments(argc, argv);
  const int status = kestrine::run_program(arguments, kestrine::platform::standard_output());
  kestrine::platform::standard_output().flush();
  kestrine::platform::end_console();
  kestrine::platform::end_by_signal();
  return status;
}
