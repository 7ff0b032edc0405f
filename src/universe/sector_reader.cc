#include "universe/sector_reader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/input_stream.h"
#include "base/text_file.h"
#include "base/text_input.h"
#include "base/text_source.h"
#include "base/worker.h"

namespace kestrine {
namespace {

// A bit for each sector number.
class SectorBits {
 public:
  explicit SectorBits(std::uint16_t n_sectors) : words_(n_sectors / 64u + 1) {}

  bool operator[](std::uint32_t s) const { return (words_[s / 64] >> (s % 64) & 1) != 0; }
  void set(std::uint32_t s) { words_[s / 64] |= std::uint64_t{1} << (s % 64); }
  // Calls on_set(s) for each s whose bit is set, in order.
  template <typename OnSet>
  void for_each_set(OnSet on_set) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
        on_set(static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(bits))));
    }
  }

 private:
  std::vector<std::uint64_t> words_;
};

// The reading of a sector line's tokens, whether its warps go to the table or
// to a staging area.
class SectorLines {
 public:
  explicit SectorLines(std::uint16_t n_sectors) : n_sectors_(n_sectors), loaded_(n_sectors) {}

  // The line's sector, checked and counted as loaded, or 0 for a line of no
  // sector. Which sectors are loaded is kept apart as bits, so that a file
  // whose lines are not in order does not reach into a new sector on every
  // line just to look: on the benchmark's varied-65535 universe the reader
  // took about 3.5 ms less (median of 21 runs) with these and the prefetch of
  // the warps.
  std::uint16_t accept(const TextLine& line) {
    tokens_ = LineTokens(line.text);
    const auto [token, s] = tokens_.next();
    if (token.empty()) return 0;
    if (s == 0) return 0;  // headings and other text
    if (s > n_sectors_)
      report_sector_data_error(token, line.number, SectorDataCode::kExceedsSectorCount, n_sectors_);
    if (loaded_[s])
      report_sector_data_error(token, line.number, SectorDataCode::kDuplicate, n_sectors_);
    loaded_.set(s);
    token_ = token;
    return s;
  }
  // The sector token of the line accepted last.
  std::string_view token() const { return token_; }

  // At most this many warps of the accepted line: it holds at most one token
  // in two of its characters, the sector's among them.
  static std::size_t most_warps(const TextLine& line) { return (line.text.size() + 1) / 2; }
  // Reads the warps of the accepted line into `room`; how many.
  std::size_t take(const TextLine& line, WarpLink* room) {
    std::size_t held = 0;
    for (NumberToken next = tokens_.next(); !next.text.empty(); next = tokens_.next()) {
      const std::uint16_t n = next.value;
      if (n == 0)
        report_sector_data_error(next.text, line.number, SectorDataCode::kNotInteger, n_sectors_);
      if (n > n_sectors_)
        report_sector_data_error(next.text, line.number, SectorDataCode::kExceedsSectorCount,
                                 n_sectors_);
      room[held++] = WarpLink{n, false};
    }
    return held;
  }

  SectorBits& loaded() { return loaded_; }

 private:
  std::uint16_t n_sectors_;
  SectorBits loaded_;
  LineTokens tokens_;  // of the line being read
  std::string_view token_;
};

// The reading into the table, of the whole file or of its first part.
class TableReading {
 public:
  explicit TableReading(SectorTable& table) : table_(table), lines_(table.size()) {
    for (std::uint32_t s = 1; s <= table.size(); ++s) {
      if (table.sector(static_cast<std::uint16_t>(s)).is_loaded()) lines_.loaded().set(s);
    }
  }

  std::uint16_t accept(TextLine& line) {
    const std::uint16_t s = lines_.accept(line);
    if (s == 0) return 0;
    // Where the sector's warps go is asked for while the rest of the line is read.
    table_.prefetch_warps(s);
    last_sector_ = s;
    return s;
  }
  void take(TextLine& line, std::uint16_t s) {
    // A line's warps go straight to the end of its sector's list.
    WarpLink* const room = table_.warp_room(s, SectorLines::most_warps(line));
    table_.keep_warps(s, lines_.take(line, room));
  }

  TextFileEnd read(std::istream& file, ProgressCounter& progress, TextPart part = {}) {
    return read_text_file(
        file, FileCode::kSectorFileReadFailed, progress,
        [this](TextLine& line) { return accept(line); },
        [this](TextLine& line, std::uint16_t s) { take(line, s); }, part);
  }
  // Reads one line as read() does, at the point `so_far`.
  void read_line(TextLine& line, TextFileEnd& so_far, ProgressCounter& progress) {
    auto accept_line = [this](TextLine& l) { return accept(l); };
    auto take_line = [this](TextLine& l, std::uint16_t s) { take(l, s); };
    take_text_line(line, so_far, progress, accept_line, take_line);
  }

  // Marked here rather than line by line, so that a file whose lines are not
  // in order does not reach into a new sector record on every line.
  void finish(ProgressCounter& progress) {
    lines_.loaded().for_each_set(
        [this](std::uint32_t s) { table_.sector(static_cast<std::uint16_t>(s)).set_loaded(true); });
    progress.update(last_sector_);
  }

  SectorTable& table() { return table_; }
  SectorLines& lines() { return lines_; }
  void set_last_sector(std::uint16_t s) { last_sector_ = s; }

 private:
  SectorTable& table_;
  SectorLines lines_;
  std::uint16_t last_sector_ = 0;
};

// Whether `token`, which reads as s, is s in digits with no leading zero. A
// token of that many characters that reads as s starts with a digit, so it is
// digits alone (fewer would read as less); it spells s or s + 65536, whose first
// digits differ.
bool spelled_plainly(std::string_view token, std::uint16_t s) {
  std::uint32_t place = 1;
  std::size_t digits = 1;
  for (; s / place >= 10; place *= 10) ++digits;
  return token.size() == digits && token[0] == static_cast<char>('0' + s / place);
}

// A part of the file after the first, read on a worker into a staging area of
// its own while the table takes the parts before it. The lines it stages are
// handed over in steps, so that they go into the table while the reading goes
// on; their warps lie in blocks laid out as the table's, which the table takes
// as they are.
class LaterPart {
 public:
  // Starts reading `length` bytes of `file` from its position, a line start.
  LaterPart(std::istream& file, std::uint64_t length, const SectorTable& table)
      : file_(file),
        length_(length),
        n_sectors_(table.size()),
        lines_(n_sectors_),
        warps_(table),
        worker_([this] { read(); }) {}
  // Tells the reading to stop and waits for it, which is soon.
  ~LaterPart() { stop_.store(true, std::memory_order_relaxed); }
  LaterPart(const LaterPart&) = delete;
  LaterPart& operator=(const LaterPart&) = delete;

  // Puts the part's lines into the table as the reading of the whole file
  // would have: `so_far` is where the parts before it ended, and is then where
  // this one ends. The interrupt is checked while waiting for the reading.
  void apply(TableReading& first, TextFileEnd& so_far, ProgressCounter& progress);

 private:
  // Left uninitialised where it is allocated: each is written before it is read.
  struct Staged {
    std::uint32_t first;  // of the warps, by their number in warps_
    std::uint16_t sector;
    std::uint8_t count;  // of the warps
    // The lines since the line staged before it, or the part's start;
    // kFarLine for kFarLine or more, whose number is kept in far_lines_.
    std::uint8_t gap;
  };
  static_assert(sizeof(Staged) == 8);
  static constexpr std::uint8_t kFarLine = UINT8_MAX;
  static_assert((LineReader::kPieceLength + 1) / 2 <= UINT8_MAX, "a line's warps fit a count");
  // How many lines are staged, and whether the reading has ended.
  struct Handed {
    std::size_t staged = 0;
    bool done = false;
  };
  static constexpr std::size_t kHandOverStep = 512;

  void read();
  void hand_over(std::size_t staged, bool done);
  // How the sector token of staged line `taken` is spelled, and the line's
  // number counted from the part's start; only once the reading has ended.
  std::string_view spelling(std::size_t taken) const;
  std::uint64_t line_of(std::size_t taken) const;
  // Waits until more than `taken` lines are staged, or the reading has ended;
  // the interrupt is checked meanwhile. The table then adopts the warp blocks
  // handed over with them.
  Handed wait_beyond(std::size_t taken, SectorTable& table);
  // The table's number of warp `first` in warps_.
  std::uint32_t adopted(std::uint32_t first) const;

  std::istream& file_;
  const std::uint64_t length_;
  const std::uint16_t n_sectors_;
  SectorLines lines_;
  std::atomic<bool> stop_{false};
  // The worker writes only past the lines it has handed over. Each accepted
  // line has a sector of its own, or the part ends with a fault.
  std::unique_ptr<Staged[]> staged_{new Staged[n_sectors_]};
  WarpBlocks warps_;  // changed by the worker alone
  std::mutex mutex_;
  std::condition_variable handed_;
  Handed handed_over_;                        // under mutex_
  std::vector<WarpAllocation> handed_warps_;  // under mutex_: not adopted yet
  // The starting thread's: by block of warps_, the table's number of its first warp.
  std::vector<std::uint32_t> adopted_blocks_;
  // Looked at by the starting thread only once the reading has ended.
  // Sector tokens not spelled as they read, each after the staged line's
  // index (four bytes) and its length (at most a piece's 254 characters).
  std::string spellings_;
  // The staged lines whose gap is kFarLine, with their numbers, in order.
  std::vector<std::pair<std::size_t, std::uint64_t>> far_lines_;
  std::uint64_t lines_read_ = 0;  // by the worker, once it has read to the part's end
  std::exception_ptr fault_;
  std::optional<std::uint64_t> fault_line_;  // where the fault lies in a line
  std::string fault_text_;                   // that line, and padding after it
  Worker worker_;                            // last: it starts once everything above is ready
};

void LaterPart::read() {
  // The reader outlives a fault, whose line lies in its buffer.
  std::optional<LineReader> reader;
  TextLine line;
  bool in_line = false;
  std::size_t staged = 0;
  try {
    reader.emplace(file_, std::function<void()>{}, TextPart{.length = length_, .after_feed = true});
    std::uint64_t last_line = 0;
    read_text_lines(*reader, FileCode::kSectorFileReadFailed, stop_, line,
                    [&](const TextLine& current) {
                      in_line = true;
                      const std::uint16_t s = lines_.accept(current);
                      if (s != 0) {
                        WarpLink* const room = warps_.room(SectorLines::most_warps(current));
                        const std::size_t count = lines_.take(current, room);
                        const std::uint32_t first = warps_.keep(count);
                        // Only a duplicate across the parts needs the token's spelling, for its
                        // fault.
                        if (!spelled_plainly(lines_.token(), s)) {
                          const auto index = static_cast<std::uint32_t>(staged);
                          spellings_.append(reinterpret_cast<const char*>(&index), sizeof index);
                          spellings_ += static_cast<char>(lines_.token().size());
                          spellings_ += lines_.token();
                        }
                        std::uint8_t gap = kFarLine;
                        if (current.number - last_line < kFarLine) {
                          gap = static_cast<std::uint8_t>(current.number - last_line);
                        } else {
                          far_lines_.emplace_back(staged, current.number);
                        }
                        last_line = current.number;
                        staged_[staged++] = Staged{first, s, static_cast<std::uint8_t>(count), gap};
                        if (staged % kHandOverStep == 0) hand_over(staged, false);
                      }
                      in_line = false;
                    });
    lines_read_ = line.number;
  } catch (...) {
    fault_ = std::current_exception();
    if (in_line) {
      // Read again with the table's reading, which then gives the fault its text.
      fault_line_ = line.number;
      fault_text_.assign(line.text);
      fault_text_.append(LineReader::kPadding, '\0');
    }
  }
  hand_over(staged, true);
}

void LaterPart::hand_over(std::size_t staged, bool done) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    handed_over_ = Handed{staged, done};
    for (WarpAllocation& allocation : warps_.hand_over())
      handed_warps_.push_back(std::move(allocation));
  }
  handed_.notify_one();
}

LaterPart::Handed LaterPart::wait_beyond(std::size_t taken, SectorTable& table) {
  std::unique_lock<std::mutex> lock(mutex_);
  wait_interruptibly(lock, handed_,
                     [&] { return handed_over_.staged > taken || handed_over_.done; });
  for (WarpAllocation& allocation : handed_warps_) {
    const std::size_t blocks = allocation.blocks();
    const std::uint32_t first = table.adopt_warps(std::move(allocation));
    for (std::size_t b = 0; b < blocks; ++b) {
      adopted_blocks_.push_back(first + static_cast<std::uint32_t>(b << warps_.block_bits()));
    }
  }
  handed_warps_.clear();
  return handed_over_;
}

std::string_view LaterPart::spelling(std::size_t taken) const {
  for (std::size_t at = 0; at < spellings_.size();) {
    std::uint32_t index = 0;
    spellings_.copy(reinterpret_cast<char*>(&index), sizeof index, at);
    const auto length = static_cast<unsigned char>(spellings_[at + sizeof index]);
    at += sizeof index + 1;
    if (index == taken) return std::string_view(spellings_).substr(at, length);
    at += length;
  }
  return {};
}

std::uint64_t LaterPart::line_of(std::size_t taken) const {
  std::uint64_t after = 0;  // lines from staged line i to `taken`
  for (std::size_t i = taken;; --i) {
    if (staged_[i].gap == kFarLine) {
      const auto far = std::lower_bound(far_lines_.begin(), far_lines_.end(),
                                        std::pair<std::size_t, std::uint64_t>{i, 0});
      return far->second + after;
    }
    after += staged_[i].gap;
    if (i == 0) return after;
  }
}

std::uint32_t LaterPart::adopted(std::uint32_t first) const {
  const unsigned bits = warps_.block_bits();
  return adopted_blocks_[first >> bits] + (first & ((std::uint32_t{1} << bits) - 1));
}

void LaterPart::apply(TableReading& first, TextFileEnd& so_far, ProgressCounter& progress) {
  // About as often as the reading of the whole file looks at the interrupt
  // (after each read of 64 KiB).
  constexpr std::size_t kLinesBetweenChecks = 2048;
  SectorTable& table = first.table();
  SectorBits& loaded = first.lines().loaded();
  std::size_t taken = 0;
  for (Handed handed = wait_beyond(0, table);; handed = wait_beyond(taken, table)) {
    for (; taken < handed.staged; ++taken) {
      // Where the warps of a line a few ahead go is asked for meanwhile.
      constexpr std::size_t kPrefetchAhead = 8;
      if (taken + kPrefetchAhead < handed.staged) {
        table.prefetch_warps(staged_[taken + kPrefetchAhead].sector);
      }
      const Staged& staged = staged_[taken];
      const std::uint16_t s = staged.sector;
      if (loaded[s]) {
        // Its fault text needs the spelling, which the reading keeps to itself until it ends.
        stop_.store(true, std::memory_order_relaxed);
        wait_beyond(std::numeric_limits<std::size_t>::max(), table);
        const std::string plain = std::to_string(s);
        const std::string_view spelled = spelling(taken);
        report_sector_data_error(spelled.empty() ? std::string_view(plain) : spelled,
                                 so_far.lines + line_of(taken), SectorDataCode::kDuplicate,
                                 table.size());
      }
      loaded.set(s);
      if (++so_far.since_update == kProgressStep) {
        so_far.since_update = 0;
        progress.update(s);
      }
      // A line of no warps has no place in the blocks.
      if (staged.count != 0) table.adopt_list(s, adopted(staged.first), staged.count);
      first.set_last_sector(s);
      if (taken % kLinesBetweenChecks == 0) check_interrupt();
    }
    if (handed.done && taken == handed.staged) break;
  }
  worker_.wait();
  check_interrupt();
  if (fault_line_) {
    TextLine line;
    line.text = std::string_view(fault_text_.data(), fault_text_.size() - LineReader::kPadding);
    line.number = so_far.lines + *fault_line_;
    first.read_line(line, so_far, progress);
  }
  if (fault_) std::rethrow_exception(fault_);
  so_far.lines += lines_read_;
}

}  // namespace

void read_sector_data(SectorTable& table, std::istream& file, ProgressCounter& progress) {
  TableReading reading(table);
  reading.read(file, progress);
  reading.finish(progress);
}

void read_sector_data_in_parts(SectorTable& table, std::istream& file,
                               std::span<const SectorFilePart> later, ProgressCounter& progress) {
  // Where each later part starts; one that would start where one before it
  // does, or that finds no line start, is left to the parts before it.
  std::vector<std::pair<std::istream*, std::uint64_t>> starts;
  for (const SectorFilePart& part : later) {
    const std::optional<std::uint64_t> start = line_start_after(part.file, part.split_from);
    if (!start) break;
    if (starts.empty() || *start > starts.back().second) starts.emplace_back(&part.file, *start);
  }
  if (starts.empty()) {
    read_sector_data(table, file, progress);
    return;
  }
  TableReading first(table);
  std::vector<std::unique_ptr<LaterPart>> parts;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::uint64_t length = k + 1 < starts.size() ? starts[k + 1].second - starts[k].second
                                                       : std::numeric_limits<std::uint64_t>::max();
    parts.push_back(std::make_unique<LaterPart>(*starts[k].first, length, table));
  }
  TextFileEnd so_far = first.read(file, progress, TextPart{.length = starts.front().second});
  for (const std::unique_ptr<LaterPart>& part : parts) part->apply(first, so_far, progress);
  first.finish(progress);
}

namespace {

// A sector file on disk of at least this many bytes is read in parts at once:
// below it a second thread did not pay (no gain on files of 172 KB and 586 KB,
// the benchmark's universes of 6553 and 20000 sectors).
constexpr std::uint64_t kSectorDataSplitSize = 1 << 20;

// How many parts a sector file of `size` bytes is read in, where the process
// may use `processors` processors: one for each 256 KiB and for every two
// processors, at most four; 1 for a file read whole.
unsigned sector_data_parts(std::uint64_t size, unsigned processors) {
  if (size < kSectorDataSplitSize || processors == 1) return 1;
  constexpr std::uint64_t kPartSize = 1 << 18;
  constexpr unsigned kMostParts = 4;
  // Two or three processors, or a number not known, still take two parts.
  const unsigned most = std::max(processors / 2, 2u);
  return static_cast<unsigned>(std::min<std::uint64_t>({size / kPartSize, most, kMostParts}));
}

// Where the parts after the first of a file of `size` bytes read in `parts`
// parts are split from. The first part, read on the caller's thread, is an
// eighth of a part longer than the others, since their readings start later,
// on threads of their own, and stage their lines too: with two parts on
// normal-65535 the first then waits about 0.4 ms for the second rather than
// 1 ms (medians of 150 runs).
std::vector<std::uint64_t> sector_data_splits(std::uint64_t size, unsigned parts) {
  std::vector<std::uint64_t> splits;
  if (parts < 2) return splits;
  const std::uint64_t first = size / parts + size / (8 * std::uint64_t{parts});
  for (unsigned k = 1; k < parts; ++k)
    splits.push_back(first + (size - first) * (k - 1) / (parts - 1));
  return splits;
}

}  // namespace

void read_sector_file(SectorTable& table, platform::InputFile& file, ProgressCounter& progress) {
  InputStream whole(file);
  // A small file never asks how many processors there are, which takes reading
  // a few files of the system's.
  const bool may_split = file.regular() && file.size() >= kSectorDataSplitSize;
  const unsigned parts = may_split ? sector_data_parts(file.size(), processors()) : 1;
  std::vector<std::unique_ptr<InputStream>> streams;
  std::vector<SectorFilePart> later;
  for (const std::uint64_t split : sector_data_splits(file.size(), parts)) {
    streams.push_back(std::make_unique<InputStream>(file));
    later.push_back(SectorFilePart{*streams.back(), split});
  }
  read_sector_data_in_parts(table, whole, later, progress);
}

}  // namespace kestrine
