// One port line read by parse_port_line and by the reference copy of the
// reading it replaced: both must give the same record, or the same fault. Byte
// 0: bit 0 sets the as-reported capacities, the other bits the line number
// (1 to 128); the rest is the line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "fuzz_support.h"
#include "ports/port_reader.h"
#include "reference_port_line.h"
#include "universe/sector_table.h"

namespace {

// A record, or the status and text of the fault that ended the reading.
struct Outcome {
  std::optional<kestrine::PortRecord> port;
  int status = 0;
  std::string text;

  bool operator==(const Outcome&) const = default;
};

template <typename Parse>
Outcome outcome_of(Parse parse) {
  Outcome outcome;
  try {
    outcome.port = parse();
  } catch (const kestrine::Fault& fault) {
    outcome.status = fault.status();
    outcome.text = fault.text();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool as_reported = (data[0] & 1) != 0;
  const std::uint64_t line_number = 1 + (data[0] >> 1);
  const std::string_view line = kestrine::fuzz::after(data, size, 1);
  const Outcome lean =
      outcome_of([&] { return kestrine::parse_port_line(line, line_number, as_reported); });
  const Outcome reference = outcome_of(
      [&] { return kestrine::fuzz::reference::parse_port_line(line, line_number, as_reported); });
  kestrine::fuzz::require(lean == reference);
  return 0;
}
