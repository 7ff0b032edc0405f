// The port data file: one line per sector with a port, telling for Fuel Ore,
// Organics and Equipment whether the port buys or sells it, how much it holds
// and at what percentage of its capacity.
#ifndef KESTRINE_PORTS_PORT_READER_H_
#define KESTRINE_PORTS_PORT_READER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <istream>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/progress.h"
#include "base/worker.h"
#include "universe/sector_table.h"

namespace kestrine {

// Reads the product fields of one port line (the sector number already
// checked) into a record: class from the buy marks, and each capacity
// estimated from quantity and percentage unless `as_reported`. A fault throws
// the port data Fault of its code, naming `line_number`.
PortRecord parse_port_line(std::string_view line, std::uint64_t line_number, bool as_reported);

// The capacity of a product holding `quantity` units at `percentage` percent.
std::uint16_t estimate_capacity(std::uint16_t quantity, double percentage);
// The same for a whole-number percentage, in integers: it gives what the
// reading above gives for every quantity and every such percentage.
std::uint16_t estimate_capacity(std::uint16_t quantity, std::uint32_t whole_percentage);

// Reads every line of the stream into the table's ports. Sector numbers of port
// lines must rise strictly. Shows every 50th port line's sector and, at the end,
// the first number of the last line that had a token.
void read_port_file(std::istream& file, SectorTable& table, bool as_reported,
                    ProgressCounter& progress);

// The port file read ahead on a thread of its own, while the sector data is
// read, into a list of its own: the table is not touched until apply(). It is
// meant for a file on disk; a pipe or a device is read in its phase with
// read_port_file, so that the reading happens when the player expects it.
class PortFileReadAhead {
 public:
  // Starts reading `file` (which must outlive this) for a table of `n_sectors`.
  PortFileReadAhead(std::istream& file, std::uint16_t n_sectors, bool as_reported);
  // Tells the reading to stop and waits for it, which is soon.
  ~PortFileReadAhead();
  PortFileReadAhead(const PortFileReadAhead&) = delete;
  PortFileReadAhead& operator=(const PortFileReadAhead&) = delete;

  // The port phase: what read_port_file does to a table of `n_sectors`, with
  // the same progress updates in the same order and the same fault at the same
  // point, once the reading ahead has ended. The interrupt is checked while
  // waiting for it.
  void apply(SectorTable& table, ProgressCounter& progress);

 private:
  struct Port {
    std::uint16_t sector = 0;
    PortRecord record;
  };

  void read();

  std::istream& file_;
  const std::uint16_t n_sectors_;
  const bool as_reported_;
  const std::thread::id starter_ = std::this_thread::get_id();
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;  // under mutex_
  // What the reading found; the starting thread looks at it only once done_.
  bool read_inline_ = false;  // no thread of its own: read_port_file does the work
  std::vector<Port> ports_;
  std::uint16_t shown_ = 0;  // what the phase shows at its end
  std::exception_ptr fault_;
  // The sector that the faulting line showed before its fault; 0 when none.
  std::uint16_t fault_update_ = 0;
  Worker worker_;  // last: it starts once everything above is ready
};

}  // namespace kestrine

#endif  // KESTRINE_PORTS_PORT_READER_H_
