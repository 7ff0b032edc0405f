// The port data file: one line per sector with a port, telling for Fuel Ore,
// Organics and Equipment whether the port buys or sells it, how much it holds
// and at what percentage of its capacity.
#ifndef KESTRINE_PORTS_PORT_READER_H_
#define KESTRINE_PORTS_PORT_READER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/input_stream.h"
#include "base/progress.h"
#include "base/text_source.h"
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
// read_port_file, so that the reading happens when the player expects it. A
// large file is read in parts at once, each after the first from a stream of
// its own.
class PortFileReadAhead {
 public:
  // Opens the file again, for a part after the first; null when it cannot.
  using OpenAgain = std::function<std::unique_ptr<std::istream>()>;
  // A file is read in one part for each kPartSize bytes, at most kMostParts
  // and at most one for every two processors.
  static constexpr std::uint64_t kPartSize = 512 * 1024;
  static constexpr std::size_t kMostParts = 4;

  // Starts reading `file` (which must outlive this) for a table of `n_sectors`.
  // With `open_again`, a part starts at the first line start after each byte
  // of `split_from` (by default those that split the file into even parts),
  // unless the file or that part starts with a mark of UTF-16 or UTF-32.
  PortFileReadAhead(std::istream& file, std::uint16_t n_sectors, bool as_reported,
                    OpenAgain open_again = {}, std::vector<std::uint64_t> split_from = {});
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
  // A line kept to be read again in the phase, at its number in the whole file.
  struct KeptLine {
    std::string text;
    std::uint64_t number = 0;  // in its part; 0 for none
  };
  // What the reading of one part found.
  struct Part {
    std::vector<Port> ports;
    std::uint64_t lines = 0;
    bool had_token = false;
    std::uint16_t shown = 0;  // the first number of its last line that had a token
    KeptLine first_port;      // whose sector must lie above those of the parts before
    std::exception_ptr fault;
    KeptLine fault_line;  // none for a failed read
  };

  void read();
  // Reads the file in its parts, each after the first on a Worker of its own.
  void read_parts();
  // A stream of its own for each part after the first, at the part's start.
  struct PartStart {
    std::unique_ptr<std::istream> stream;
    std::uint64_t start = 0;
  };
  std::vector<PartStart> open_parts();
  void read_part(std::istream& in, TextPart text, Part& part);
  // Reads a kept line as read_text_file would after the sector `previous`,
  // which throws its fault.
  void read_again(const KeptLine& line, std::uint64_t lines_before, std::uint16_t previous,
                  unsigned& since_update, ProgressCounter& progress) const;

  std::istream& file_;
  const std::uint16_t n_sectors_;
  const bool as_reported_;
  const OpenAgain open_again_;
  const std::vector<std::uint64_t> split_from_;
  const std::thread::id starter_ = std::this_thread::get_id();
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;  // under mutex_
  // What the reading found; the starting thread looks at it only once done_.
  bool read_inline_ = false;  // no thread of its own: read_port_file does the work
  std::vector<Part> parts_;
  std::exception_ptr setup_fault_;  // of starting the parts' readings
  Worker worker_;                   // last: it starts once everything above is ready
};

// The port phase of a run, on the file the run opened. A file on disk of
// kReadAheadFrom bytes or more, where the process may use more than one
// processor, is read ahead from the start, while the sector phases run, every
// part from that one file; anything else is read in the phase by
// read_port_file, as the player feeds a pipe or a device.
class PortFileReading {
 public:
  // Below this a thread of its own cost more than it saved: on the universes
  // of 6553 sectors (port files of 156 to 264 KB) reading ahead took the run 7
  // to 12 % more processor time for 2 to 8 % less wall time (medians of 30
  // paired runs).
  static constexpr std::uint64_t kReadAheadFrom = 512 * 1024;

  PortFileReading(std::unique_ptr<platform::InputFile> file, std::uint16_t n_sectors,
                  bool as_reported);
  PortFileReading(const PortFileReading&) = delete;
  PortFileReading& operator=(const PortFileReading&) = delete;

  // What read_port_file does to the table, with its progress and its faults;
  // the file is closed after it.
  void read(SectorTable& table, ProgressCounter& progress);

 private:
  std::unique_ptr<platform::InputFile> file_;
  InputStream stream_{*file_};  // not read once the file is closed
  const bool as_reported_;
  std::optional<PortFileReadAhead> ahead_;  // last: it reads stream_
};

}  // namespace kestrine

#endif  // KESTRINE_PORTS_PORT_READER_H_
