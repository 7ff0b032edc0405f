// The run sequence: the one place that decides what happens when.
#ifndef KESTRINE_APP_RUN_H_
#define KESTRINE_APP_RUN_H_

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestrine {

// What a run takes from its surroundings beyond files and standard output, so
// tests can stand in for the console keyboard.
struct RunServices {
  std::function<std::unique_ptr<platform::Keyboard>()> open_keyboard =
      platform::open_console_keyboard;
};

// Runs kestrine with the arguments (without the program's name), writing all
// console text to `out`, and returns the exit status: 0 for a completed run,
// otherwise the status of the fault that ended it, whose text is printed last.
int run_program(const std::vector<std::string>& arguments, std::ostream& out,
                const RunServices& services = {});

}  // namespace kestrine

#endif  // KESTRINE_APP_RUN_H_
