#include "app/run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>

#include "app/build.h"
#include "app/console.h"
#include "app/options.h"
#include "app/usage.h"
#include "base/fault.h"
#include "base/file_replacement.h"
#include "base/worker.h"
#include "pairs/csv_report.h"
#include "pairs/nearest_first.h"
#include "pairs/neighbours.h"
#include "pairs/pair_finder.h"
#include "pairs/report.h"
#include "ports/binary_port_file.h"
#include "ports/binary_port_marks.h"
#include "ports/port_reader.h"
#include "ports/zap.h"
#include "universe/one_way.h"
#include "universe/sector_reader.h"
#include "universe/sector_table.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSectorCaption = "Reading warp data for sector:      ";
constexpr const char* kOneWayCaption = "Setting one-way warp status for sector:      ";
constexpr const char* kPortCaption = "Reading port data for sector:      ";
constexpr const char* kBinaryReadCaption = "Reading binary port data for sector:      ";
constexpr const char* kZapCaption = "Zapping port in sector:      ";
constexpr const char* kBinaryWriteCaption = "Writing binary port data for sector:      ";
constexpr const char* kSearchCaption = "Prospecting potential pairs with primary sector:      ";

// The cursor is hidden for the rest of the run and shown again however it ends.
class HiddenCursor {
 public:
  HiddenCursor() { platform::hide_cursor(); }
  ~HiddenCursor() { platform::show_cursor(); }
  HiddenCursor(const HiddenCursor&) = delete;
  HiddenCursor& operator=(const HiddenCursor&) = delete;
};

// What a write through the report's and the binary file's names reaches, as
// the system reaches it. The report is none when standard output writes to it.
struct WriteTargets {
  std::unique_ptr<platform::WriteTarget> report;
  std::unique_ptr<platform::WriteTarget> binary;  // none when it may not be written
};

// Whether a write to `target` would write over the input file `input`.
bool writes_over(const platform::WriteTarget* target, const fs::path& input) {
  if (target == nullptr || target->kind() != platform::WriteTarget::Kind::kRegular) return false;
  const std::optional<platform::FileIdentity> read = platform::identity_of(input);
  return read && *read == target->identity();
}

// A typo must not let the run empty or overwrite the player's own files. Each
// file is compared as the system reaches it, links and all.
void guard_against_overwrites(const Options& options, const WriteTargets& targets) {
  const fs::path sectors = platform::file_path(options.sector_file_name);
  const fs::path ports = platform::file_path(options.port_file_name);
  const platform::WriteTarget* const report = targets.report.get();
  const platform::WriteTarget* const binary = targets.binary.get();
  // Standard output writing to a data file is caught by that file's identity.
  bool report_over_input = writes_over(report, sectors) || writes_over(report, ports);
  if (report == nullptr) {
    const auto out = platform::identity_of(platform::file_path(options.report_file_name));
    report_over_input =
        out && (out == platform::identity_of(sectors) || out == platform::identity_of(ports));
  }
  if (report_over_input || (report && binary && report->same_file(*binary))) {
    report_usage_error(options.report_file_name, UsageCode::kBadReportFileName);
  }
  if (writes_over(binary, sectors) || writes_over(binary, ports)) {
    report_usage_error(options.binary_file_name, UsageCode::kBinaryFileNotOpened);
  }
}

// Opens an input file for reading as bytes. libc++ opens a directory and then
// reads it as an empty file; here its first read fails, as with libstdc++.
void open_input(std::ifstream& in, const std::string& name) {
  const fs::path path = platform::file_path(name);
  in.open(path, std::ios::binary);
  std::error_code error;
  if (in.is_open() && fs::is_directory(path, error)) in.setstate(std::ios::badbit);
}

// Another stream of an input file, for a part of it read at once with the
// rest; none when the file no longer opens.
std::unique_ptr<std::istream> open_again(const std::string& name) {
  auto in = std::make_unique<std::ifstream>();
  open_input(*in, name);
  if (!in->is_open()) return nullptr;
  return in;
}

// Reaches the report and the binary file for writing, changing neither yet. A
// report that cannot be written ends the run now; a binary file, once it is to
// be written.
WriteTargets reach_written_files(const Options& options) {
  WriteTargets targets;
  // A report that standard output already writes to (a log it appends to)
  // goes through standard output, neither emptied nor replaced.
  const fs::path report = platform::file_path(options.report_file_name);
  if (!platform::is_standard_output(report)) {
    targets.report = platform::reach_for_writing(report);
    if (!targets.report)
      report_usage_error(options.report_file_name, UsageCode::kBadReportFileName);
  }
  if (!options.binary_file_name.empty()) {
    targets.binary = platform::reach_for_writing(platform::file_path(options.binary_file_name));
  }
  return targets;
}

std::optional<FileReplacement> open_report(const Options& options,
                                           std::unique_ptr<platform::WriteTarget> target) {
  if (!target) return std::nullopt;
  std::optional<FileReplacement> report =
      FileReplacement::open(std::move(target), FileReplacement::Old::kEmptied, std::ios::out,
                            FileCode::kReportWriteFailed);
  if (!report) report_usage_error(options.report_file_name, UsageCode::kBadReportFileName);
  return report;
}

void open_caption(Console& console, const char* caption) {
  console.line_end();
  console.line_end();
  console.write(caption);
  console.flush();
}

// What "/w" asks, each sector after an empty line.
void explain_sectors(Console& console, const SectorTable& table, const PairList& pairs,
                     const Options& options) {
  for (const std::uint16_t sector : options.explained_sectors) {
    console.line_end();
    for (const std::string& line :
         explain_neighbours(table, pairs, options.pair_types, options.min_capacity, sector)) {
      console.write(line);
      console.line_end();
    }
  }
}

// The updates a phase held back reach the console as it ends; a Ctrl-C that
// came meanwhile ends the run before the next phase begins.
void end_phase(Console& console) {
  console.flush();
  check_interrupt();
}

void run_sequence(const std::vector<std::string>& arguments, Console& console,
                  const RunServices& services) {
  // The reduced build keeps an empty debug.log beside the player's files.
  std::ofstream debug_log;
  if constexpr (kReducedBuild) debug_log.open("debug.log", std::ios::app);

  check_interrupt();
  const Options options = parse_command_line(arguments);
  const bool binary_named = !options.binary_file_name.empty();
  // The phases read, search and write on a few threads beside this one: they
  // are started now, while the files are opened.
  keep_workers_ready(std::clamp(processors(), 1u, 8u));

  // Runs on one binary file take turns, each reading what the one before wrote.
  std::unique_ptr<platform::FileLock> binary_lock;
  std::ifstream binary_in;
  if (binary_named) {
    binary_lock =
        platform::lock_file(platform::file_path(options.binary_file_name), check_interrupt);
    open_input(binary_in, options.binary_file_name);
  }
  const bool binary_opened = binary_in.is_open();

  // Input files are read as bytes; the line reader handles CR LF itself.
  std::ifstream sector_in;
  open_input(sector_in, options.sector_file_name);
  if (!sector_in.is_open())
    report_usage_error(options.sector_file_name, UsageCode::kBadSectorFileName);
  std::ifstream port_in;
  open_input(port_in, options.port_file_name);
  if (!port_in.is_open()) report_usage_error(options.port_file_name, UsageCode::kBadPortFileName);

  WriteTargets targets = reach_written_files(options);
  guard_against_overwrites(options, targets);
  std::optional<FileReplacement> report = open_report(options, std::move(targets.report));
  check_interrupt();

  SectorTable table;
  table.resize(options.sector_count);
  // A port file on disk is read while the sector phases run; a pipe or a
  // device is read in its own phase, as the player feeds it.
  std::optional<PortFileReadAhead> ports_ahead;
  std::error_code not_regular;
  if (fs::is_regular_file(platform::file_path(options.port_file_name), not_regular)) {
    // A large file is read in parts at once, each after the first from a stream of its own.
    ports_ahead.emplace(port_in, table.size(), options.as_reported,
                        [&options] { return open_again(options.port_file_name); });
  }
  HiddenCursor hidden_cursor;
  ProgressCounter& progress = console.progress();

  console.line_end();
  console.write(kSectorCaption);  // reaches the console with the first update
  {
    // A large sector file on disk is read in parts at once, where there are
    // processors to read them, each after the first from a stream of its own.
    const fs::path sector_path = platform::file_path(options.sector_file_name);
    std::error_code no_size;
    const std::uintmax_t sector_size =
        fs::is_regular_file(sector_path, no_size) ? fs::file_size(sector_path, no_size) : 0;
    const unsigned parts = no_size ? 1 : sector_data_parts(sector_size, processors());
    std::vector<std::unique_ptr<std::istream>> later_files;
    std::vector<SectorFilePart> later;
    for (const std::uint64_t split : sector_data_splits(sector_size, parts)) {
      later_files.push_back(open_again(options.sector_file_name));
      if (!later_files.back()) break;
      later.push_back(SectorFilePart{*later_files.back(), split});
    }
    if (later.empty()) {
      read_sector_data(table, sector_in, progress);
    } else {
      read_sector_data_in_parts(table, sector_in, later, progress);
    }
  }
  end_phase(console);
  sector_in.close();

  open_caption(console, kOneWayCaption);
  mark_one_way_warps(table, progress);
  end_phase(console);
  // The warps are settled: the distances from the player's sector are found
  // while the run goes on.
  std::optional<NearestFirst> nearest;
  if (options.location_sector) nearest.emplace(table, *options.location_sector);

  open_caption(console, kPortCaption);
  if (ports_ahead) {
    ports_ahead->apply(table, progress);
  } else {
    read_port_file(port_in, table, options.as_reported, progress);
  }
  end_phase(console);
  port_in.close();

  BinaryPortMarks marks;
  if (binary_opened) {
    marks = BinaryPortMarks(table.size());
    open_caption(console, kBinaryReadCaption);
    read_binary_port_file(binary_in, table, marks, progress);
    end_phase(console);
    binary_in.close();
  }

  if (!options.zap_list.empty()) {
    open_caption(console, kZapCaption);
    zap_ports(options.zap_list, table, progress);
    end_phase(console);
  }

  if (binary_named) {
    std::optional<FileReplacement> binary_out =
        targets.binary
            ? FileReplacement::open(std::move(targets.binary), FileReplacement::Old::kKept,
                                    std::ios::binary, FileCode::kBinaryFileWriteFailed)
            : std::nullopt;
    if (!binary_out) report_usage_error(options.binary_file_name, UsageCode::kBinaryFileNotOpened);
    open_caption(console, kBinaryWriteCaption);
    write_binary_port_file(binary_out->stream(), table, progress);
    end_phase(console);
    binary_out->commit(FileReplacement::Then::kRunGoesOn);
    binary_lock.reset();
  }

  if constexpr (!kReducedBuild) {
    platform::set_thread_priority(options.priority_class, options.priority_delta);
  }

  PairList pairs;
  // A new report file of the usual format, beside the old one, is written
  // while the search goes on. One written in place (a pipe, a device, a file
  // of several names) is written once the search has ended: a pipe's reader
  // may keep a write waiting.
  // With "/l" the pairs' order is known only once the search has ended.
  std::optional<ReportAsFound> report_as_found;
  FoundPairs found;
  if (report && !report->in_place() && options.report_format != ReportFormat::Csv && !nearest) {
    report_as_found.emplace(table, marks, report->stream());
    found = [&report_as_found](std::span<const PortPair> so_far) {
      report_as_found->found(so_far);
    };
  }
  // From here on only the report takes a thread: the threads kept for the run
  // end now, while it goes on, rather than being woken to end as it returns
  // (on normal-65535 the run's end after the report took 0.4 ms less, median
  // of 51 runs).
  let_kept_workers_end();

  bool stopped = false;
  open_caption(console, kSearchCaption);
  {
    const std::unique_ptr<platform::Keyboard> keyboard = services.open_keyboard();
    // A keyboard that never has a key waiting is not asked.
    StopCheck stop;
    if (dynamic_cast<const platform::NoKeyboard*>(keyboard.get()) == nullptr) {
      stop = [&keyboard, &stopped] { return stopped = space_bar_pressed(*keyboard); };
    }
    find_pairs(table, options.pair_types, options.min_capacity, pairs, progress, stop, found);
    end_phase(console);
  }

  console.line_end();
  console.line_end();
  console.write("Number of pairs found: " + std::to_string(pairs.count()));
  console.line_end();
  if (nearest) {
    console.line_end();
    console.write(nearest->order(pairs));
    console.line_end();
  }

  // A stopped search leaves neighbours unexamined: nothing would be explained right.
  if (!stopped) explain_sectors(console, table, pairs, options);

  const auto write_pairs = [&](std::ostream& file) {
    if (options.report_format == ReportFormat::Csv) {
      write_csv_report(pairs, table, marks, options.pair_types, options.min_capacity, file,
                       nearest ? &nearest->distances() : nullptr);
    } else {
      write_report(pairs, table, marks, file);
    }
  };
  if (report) {
    // The room is set aside even when the report is mostly written by now, so
    // that the file system may lay it out at once rather than as the sync
    // writes it out: without it the run on worst-65535 took about 1.3 ms more
    // (median of 60 paired runs).
    if (options.report_format != ReportFormat::Csv) report->reserve(report_size(pairs));
    if (report_as_found) {
      report_as_found->finish(pairs);
    } else {
      write_pairs(report->stream());
    }
    check_interrupt();
    report->commit(FileReplacement::Then::kRunEnds);
  } else {
    write_pairs(console.stream());
    console.flush();
    if (!console.stream()) report_file_error(FileCode::kReportWriteFailed);
  }
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, std::ostream& out,
                const RunServices& services) {
  // However the run ends, the threads kept for it end with it.
  struct KeptWorkers {
    KeptWorkers() = default;
    KeptWorkers(const KeptWorkers&) = delete;
    KeptWorkers& operator=(const KeptWorkers&) = delete;
    ~KeptWorkers() { end_kept_workers(); }
  } kept_workers;
  Console console(out);
  // Ctrl-C wins over a fault met before the run looked at it again.
  const auto end_with = [&console](int status, const std::string& text) {
    const bool aborted = platform::interrupted();
    // A signal that ends the process says so itself, by the exit status.
    if (!platform::ended_by_signal()) console.write(aborted ? aborting_text() : text);
    console.flush();
    return aborted ? static_cast<int>(kInterrupted) : status;
  };
  try {
    run_sequence(arguments, console, services);
    return kCompleted;
  } catch (const Fault& fault) {
    return end_with(fault.status(), fault.text());
  } catch (const std::bad_alloc&) {
    return end_with(kOutOfMemory, out_of_memory_text());
  } catch (const std::length_error&) {
    return end_with(kOutOfMemory, out_of_memory_text());
  }
}

}  // namespace kestrine
