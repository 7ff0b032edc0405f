#include <string>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kestrine::platform::install_interrupt_handler();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = kestrine::run_program(arguments, kestrine::platform::standard_output());
  kestrine::platform::standard_output().flush();
  kestrine::platform::end_by_signal();
  return status;
}
