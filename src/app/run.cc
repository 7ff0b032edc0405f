#include "app/run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "app/build.h"
#include "app/console.h"
#include "app/options.h"
#include "app/usage.h"
#include "base/fault.h"
#include "base/file_replacement.h"
#include "base/input_stream.h"
#include "base/worker.h"
#include "pairs/nearest_first.h"
#include "pairs/neighbours.h"
#include "pairs/pair_finder.h"
#include "pairs/report_writing.h"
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

// The file a write to `target` would write to, where it is an existing regular file.
std::optional<platform::FileIdentity> written_file(const platform::WriteTarget* target) {
  if (target == nullptr || target->kind() != platform::WriteTarget::Kind::kRegular) return {};
  return target->identity();
}

// A typo must not let the run empty or overwrite the player's own files. Each
// file is compared as the system reaches it, links and all.
void guard_against_overwrites(const Options& options, const WriteTargets& targets) {
  const std::optional<platform::FileIdentity> inputs[] = {
      platform::identity_of(platform::file_path(options.sector_file_name)),
      platform::identity_of(platform::file_path(options.port_file_name))};
  const auto over_input = [&inputs](const std::optional<platform::FileIdentity>& written) {
    return written && std::find(std::begin(inputs), std::end(inputs), written) != std::end(inputs);
  };
  const platform::WriteTarget* const report = targets.report.get();
  const platform::WriteTarget* const binary = targets.binary.get();
  // Standard output writing to a data file is caught by that file's identity.
  const std::optional<platform::FileIdentity> report_written =
      report ? written_file(report)
             : platform::identity_of(platform::file_path(options.report_file_name));
  if (over_input(report_written) || (report && binary && report->same_file(*binary))) {
    report_usage_error(options.report_file_name, UsageCode::kBadReportFileName);
  }
  if (over_input(written_file(binary))) {
    report_usage_error(options.binary_file_name, UsageCode::kBinaryFileNotOpened);
  }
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

// The files of a run, opened or reached before any of them is read or changed.
struct RunFiles {
  // Runs on one binary file take turns, each reading what the one before wrote.
  std::unique_ptr<platform::FileLock> binary_lock;
  // None where there is no binary file yet.
  std::unique_ptr<platform::InputFile> binary_in;
  std::unique_ptr<platform::InputFile> sectors;
  std::unique_ptr<platform::InputFile> ports;
  std::unique_ptr<platform::WriteTarget> binary_target;  // none when it may not be written
  std::optional<FileReplacement> report;                 // none when standard output writes to it
};

std::unique_ptr<platform::InputFile> open_input(const std::string& name, UsageCode refused) {
  std::unique_ptr<platform::InputFile> file = platform::open_input_file(platform::file_path(name));
  if (!file) report_usage_error(name, refused);
  return file;
}

// Opens what the run reads and reaches what it writes, in the order whose
// faults the player meets first; the report is emptied or set up to be
// replaced.
RunFiles open_files(const Options& options) {
  RunFiles files;
  if (!options.binary_file_name.empty()) {
    const fs::path binary = platform::file_path(options.binary_file_name);
    files.binary_lock = platform::lock_file(binary, check_interrupt);
    // A folder fails at its first read, as the other inputs do.
    files.binary_in = platform::open_input_file(binary);
  }
  files.sectors = open_input(options.sector_file_name, UsageCode::kBadSectorFileName);
  files.ports = open_input(options.port_file_name, UsageCode::kBadPortFileName);
  WriteTargets targets = reach_written_files(options);
  guard_against_overwrites(options, targets);
  files.binary_target = std::move(targets.binary);
  std::optional<FileReplacement> report = open_report(options, std::move(targets.report));
  if (report) files.report.emplace(std::move(*report));
  return files;
}

// A phase of the run under its caption, after an empty line.
template <typename Work>
void run_phase(Console& console, const char* caption, Work work) {
  open_caption(console, caption);
  work();
  end_phase(console);
}

// The sector phase, the first: its caption follows a single line end, and
// reaches the console with its first update. The sector file is closed after
// it.
void read_sectors(Console& console, SectorTable& table, RunFiles& files) {
  console.line_end();
  console.write(kSectorCaption);
  read_sector_file(table, *files.sectors, console.progress());
  end_phase(console);
  files.sectors.reset();
}

// The marks of the ports the binary file held; none without one.
BinaryPortMarks read_binary_file(Console& console, RunFiles& files, SectorTable& table) {
  if (!files.binary_in) return {};
  BinaryPortMarks marks(table.size());
  run_phase(console, kBinaryReadCaption, [&] {
    InputStream binary(*files.binary_in);
    read_binary_port_file(binary, table, marks, console.progress());
  });
  files.binary_in.reset();
  return marks;
}

void write_binary_file(Console& console, const Options& options, RunFiles& files,
                       const SectorTable& table) {
  if (options.binary_file_name.empty()) return;
  std::optional<FileReplacement> binary_out =
      files.binary_target
          ? FileReplacement::open(std::move(files.binary_target), FileReplacement::Old::kKept,
                                  std::ios::binary, FileCode::kBinaryFileWriteFailed)
          : std::nullopt;
  if (!binary_out) report_usage_error(options.binary_file_name, UsageCode::kBinaryFileNotOpened);
  run_phase(console, kBinaryWriteCaption,
            [&] { write_binary_port_file(binary_out->stream(), table, console.progress()); });
  binary_out->commit(FileReplacement::Then::kRunGoesOn);
  files.binary_lock.reset();
}

// The search, stopped by the space bar where there is a keyboard; whether it
// was stopped.
bool search(Console& console, const RunServices& services, const SectorTable& table,
            const Options& options, const FoundPairs& found, PairList& pairs) {
  // From here on the report's writing takes a thread at most: the threads
  // kept for the run end now, while the search goes on, rather than being
  // woken to end as the run returns (on normal-65535 the run's end took
  // 0.4 ms less, median of 51 runs).
  let_kept_workers_end();
  bool stopped = false;
  open_caption(console, kSearchCaption);
  const std::unique_ptr<platform::Keyboard> keyboard = services.open_keyboard();
  // A keyboard that never has a key waiting is not asked.
  StopCheck stop;
  if (dynamic_cast<const platform::NoKeyboard*>(keyboard.get()) == nullptr) {
    stop = [&keyboard, &stopped] { return stopped = space_bar_pressed(*keyboard); };
  }
  find_pairs(table, options.pair_types, options.min_capacity, pairs, console.progress(), stop,
             found);
  end_phase(console);
  return stopped;
}

// The count and, with "/l", the pairs put nearest first and the nearest told.
void show_count(Console& console, PairList& pairs, std::optional<NearestFirst>& nearest) {
  console.line_end();
  console.line_end();
  console.write("Number of pairs found: " + std::to_string(pairs.count()));
  console.line_end();
  if (nearest) {
    console.line_end();
    console.write(nearest->order(pairs));
    console.line_end();
  }
}

// Writes the rest of the report and puts it in the old one's place, or to
// standard output.
void finish_report(Console& console, RunFiles& files, ReportWriting& report,
                   const PairList& pairs) {
  if (!files.report) {
    report.finish(pairs);
    console.flush();
    if (!console.stream()) report_file_error(FileCode::kReportWriteFailed);
    return;
  }
  // The room is set aside even when the report is mostly written by now, so
  // that the file system may lay it out at once rather than as the sync
  // writes it out: without it the run on worst-65535 took about 1.3 ms more
  // (median of 60 paired runs), and its CSV report's 10 % more.
  files.report->reserve(report.size(pairs));
  report.finish(pairs);
  check_interrupt();
  files.report->commit(FileReplacement::Then::kRunEnds);
}

ReportStyle report_style(const Options& options, const std::optional<NearestFirst>& nearest) {
  return {options.report_format == ReportFormat::Csv, options.pair_types, options.min_capacity,
          nearest ? &nearest->distances() : nullptr};
}

void run_sequence(const std::vector<std::string>& arguments, Console& console,
                  const RunServices& services) {
  // The reduced build keeps an empty debug.log beside the player's files.
  std::ofstream debug_log;
  if constexpr (kReducedBuild) debug_log.open("debug.log", std::ios::app);

  check_interrupt();
  const Options options = parse_command_line(arguments);
  RunFiles files = open_files(options);
  check_interrupt();

  SectorTable table;
  table.resize(options.sector_count);
  // A large port file on disk is read while the sector phases run.
  PortFileReading ports(std::move(files.ports), table.size(), options.as_reported);
  HiddenCursor hidden_cursor;
  ProgressCounter& progress = console.progress();

  read_sectors(console, table, files);
  run_phase(console, kOneWayCaption, [&] { mark_one_way_warps(table, progress); });
  // The warps are settled: the distances from the player's sector are found
  // while the run goes on.
  std::optional<NearestFirst> nearest;
  if (options.location_sector) nearest.emplace(table, *options.location_sector);
  run_phase(console, kPortCaption, [&] { ports.read(table, progress); });
  const BinaryPortMarks marks = read_binary_file(console, files, table);
  if (!options.zap_list.empty()) {
    run_phase(console, kZapCaption, [&] { zap_ports(options.zap_list, table, progress); });
  }
  write_binary_file(console, options, files, table);

  if constexpr (!kReducedBuild) {
    platform::set_thread_priority(options.priority_class, options.priority_delta);
  }
  // The pairs outlive the report's writing, which may still read them while
  // it stops. A report in place (a pipe, a device, a file of several names)
  // waits for the search's end: a pipe's reader may keep a write waiting.
  PairList pairs;
  ReportWriting report(table, marks, report_style(options, nearest),
                       files.report ? files.report->stream() : console.stream(),
                       files.report && !files.report->in_place());
  const bool stopped =
      search(console, services, table, options, nearest ? nearest->found() : report.found(), pairs);
  show_count(console, pairs, nearest);
  // A stopped search leaves neighbours unexamined: nothing would be explained right.
  if (!stopped) explain_sectors(console, table, pairs, options);
  finish_report(console, files, report, pairs);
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
