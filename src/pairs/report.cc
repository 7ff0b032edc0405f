#include "pairs/report.h"

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/repeated_work.h"
#include "pairs/pair_type.h"

namespace kestrine {
namespace {

constexpr std::string_view kGap = "         ";  // between the two pairs of a line
constexpr std::size_t kEntryLength = 32;

// Writes n right-aligned in five places, padded with spaces.
char* put_number(char* out, unsigned n) {
  for (int i = 4; i >= 0; --i) {
    out[i] = (n != 0 || i == 4) ? static_cast<char>('0' + n % 10) : ' ';
    n /= 10;
  }
  return out + 5;
}

char* put_text(char* out, std::string_view text) {
  for (char c : text) *out++ = c;
  return out;
}

using Entry = std::array<char, kEntryLength>;

// The 32-character entry of a sector: the star of a port from the binary file,
// the sector, its class letters and its capacities.
Entry format_entry(const SectorTable& table, const BinaryPortMarks& marks, std::uint16_t number) {
  const Sector& sector = table.sector(number);
  const PortRecord port = sector.has_port() ? sector.port() : PortRecord{};
  Entry entry;
  char* out = entry.data();
  *out++ = marks.is_marked(number) ? '*' : ' ';
  out = put_number(out, number);
  out = put_text(out, " - ");
  out = put_text(out, class_letters(port.port_class));
  out = put_text(out, " - ");
  out = put_number(out, port.fuel_ore);
  *out++ = ' ';
  out = put_number(out, port.organics);
  *out++ = ' ';
  put_number(out, port.equipment);
  return entry;
}

// The entries of recent sectors, each formatted when a pair names a sector
// whose entry is not held. Pairs come in the order of their primaries and a
// partner is mostly a sector near its primary, so a few thousand slots keep
// nearly every entry while they fit in the cache; one for every sector faulted
// in 2 MiB on worst-65535.
class Entries {
 public:
  Entries(const SectorTable& table, const BinaryPortMarks& marks)
      : table_(table), marks_(marks), held_(kSlots, 0), entries_(kSlots) {}

  // The entry stays until the next call.
  const Entry& of(std::uint16_t number) {
    const std::size_t slot = number % kSlots;
    if (held_[slot] != number) {
      held_[slot] = number;
      entries_[slot] = format_entry(table_, marks_, number);
    }
    return entries_[slot];
  }

 private:
  static constexpr std::size_t kSlots = 4096;

  const SectorTable& table_;
  const BinaryPortMarks& marks_;
  std::vector<std::uint16_t> held_;  // the sector of each slot's entry; 0 for none
  std::vector<Entry> entries_;
};

// The report goes to the file in blocks of about this size.
constexpr std::size_t kBlockSize = 1 << 20;
// The most that one group of lines adds to a block: two pairs side by side.
constexpr std::size_t kGroupLength = 2 * (2 * kEntryLength + kGap.size() + 1) + 1;
// The group of a last pair alone.
constexpr std::size_t kLastPairLength = 2 * (kEntryLength + 1) + 1;

// A block of the report being filled. Every piece has a size known here, so
// that it is copied without a call.
class Block {
 public:
  explicit Block(std::size_t size = kBlockSize) : text_(new char[size]), size_(size) {}

  bool has_room_for_group() const { return used_ + kGroupLength <= size_; }
  bool empty() const { return used_ == 0; }

  void put(const Entry& entry) { put_chars(entry.data(), entry.size()); }
  void put_gap() { put_chars(kGap.data(), kGap.size()); }
  void put_line_end() { text_[used_++] = '\n'; }

  // False when the write failed.
  bool write_to(std::ostream& file) {
    file.write(text_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
    return static_cast<bool>(file);
  }

 private:
  void put_chars(const char* chars, std::size_t count) {
    std::memcpy(text_.get() + used_, chars, count);
    used_ += count;
  }

  // Not cleared: every byte written is put first.
  std::unique_ptr<char[]> text_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// Puts the group of lines of pairs[k] and, when `second`, pairs[k + 1].
void put_group(Block& block, Entries& entries, const PortPair* pairs, std::size_t k, bool second) {
  for (const PairSide side : {PairSide::Primary, PairSide::Partner}) {
    const auto end_of = [side](const PortPair& pair) {
      return side == PairSide::Primary ? pair.primary : pair.partner;
    };
    block.put(entries.of(end_of(pairs[k])));
    if (second) {
      block.put_gap();
      block.put(entries.of(end_of(pairs[k + 1])));
    }
    block.put_line_end();
  }
  block.put_line_end();
}

// Writes the blocks handed to it on a worker while the next one is filled, so
// that the report's formatting and its writes overlap; the file is the
// worker's alone until finish() has returned. A report of one block is written
// at once: a thread is not worth starting for it.
class BlockWriter {
 public:
  explicit BlockWriter(std::ostream& file) : file_(file), writing_([this] { write_handed(); }) {}

  // Takes `block`'s text to be written and leaves `block` empty; a write of an
  // earlier block that failed throws.
  void hand_over(Block& block) {
    writing_.wait();
    if (failed_) report_file_error(FileCode::kReportWriteFailed);
    if (!handed_) handed_.emplace();
    std::swap(block, *handed_);
    writing_.ask();
  }

  // Writes the last block, and waits until every block is written.
  void finish(Block& last) {
    if (!handed_) {
      if (!last.empty() && !last.write_to(file_)) report_file_error(FileCode::kReportWriteFailed);
      return;
    }
    if (!last.empty()) hand_over(last);
    writing_.wait();
    if (failed_) report_file_error(FileCode::kReportWriteFailed);
  }

 private:
  void write_handed() { failed_ = failed_ || !handed_->write_to(file_); }

  std::ostream& file_;
  std::optional<Block> handed_;  // made with the first block handed over
  bool failed_ = false;          // set by the work, looked at once it is done
  RepeatedWork writing_;         // last: it uses all of the above
};

// The groups of a report written straight to the file, a block at a time, on
// the thread that formats them.
class GroupWriter {
 public:
  GroupWriter(const SectorTable& table, const BinaryPortMarks& marks, std::ostream& file,
              std::size_t block_size)
      : entries_(table, marks), block_(block_size), file_(file) {}

  // Writes the groups of pairs[from] to pairs[to - 1], from an even `from`:
  // two pairs each, the last alone when `to` is odd. False once a write has
  // failed, or `stop` was set before a block was written.
  bool put(const PortPair* pairs, std::size_t from, std::size_t to, const std::atomic<bool>& stop) {
    for (std::size_t k = from; k < to; k += 2) {
      put_group(block_, entries_, pairs, k, k + 1 < to);
      if (!block_.has_room_for_group()) {
        if (stop.load(std::memory_order_relaxed) || !block_.write_to(file_)) return false;
      }
    }
    return true;
  }
  // Writes what the block holds and flushes the file; false when that failed.
  bool finish() {
    if (!block_.empty() && !block_.write_to(file_)) return false;
    return static_cast<bool>(file_.flush());
  }

 private:
  Entries entries_;
  Block block_;
  std::ostream& file_;
};

}  // namespace

void write_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                  std::ostream& file) {
  Entries entries(table, marks);
  // A report of a block or two is written here, in small blocks that stay in
  // the cache, as they fill: a thread to write them only pays where many
  // follow (a run on worst-6553 with "/l", which writes its report once the
  // search has ended, took 0.4 ms less, median of 31).
  if (report_size(pairs) <= 2 * kBlockSize) {
    Block small(ReportAsFound::kBlockSize);
    for (std::size_t k = 0; k < pairs.count(); k += 2) {
      put_group(small, entries, pairs.pairs().data(), k, k + 1 < pairs.count());
      if (!small.has_room_for_group() || k + 2 >= pairs.count()) {
        check_interrupt();
        if (!small.write_to(file)) report_file_error(FileCode::kReportWriteFailed);
      }
    }
    file.flush();
    if (!file) report_file_error(FileCode::kReportWriteFailed);
    return;
  }
  Block block;
  BlockWriter writer(file);
  for (std::size_t k = 0; k < pairs.count(); k += 2) {
    put_group(block, entries, pairs.pairs().data(), k, k + 1 < pairs.count());
    if (!block.has_room_for_group()) {
      // An interrupt is looked at before each block is written.
      check_interrupt();
      writer.hand_over(block);
    }
  }
  check_interrupt();
  writer.finish(block);
  file.flush();
  if (!file) report_file_error(FileCode::kReportWriteFailed);
}

std::uintmax_t report_size(const PairList& pairs) {
  return std::uintmax_t{pairs.count() / 2} * kGroupLength + (pairs.count() % 2) * kLastPairLength;
}

ReportAsFound::ReportAsFound(const SectorTable& table, const BinaryPortMarks& marks,
                             std::ostream& file, std::size_t block_size)
    : table_(table), marks_(marks), file_(file), block_size_(block_size), worker_([this] {
        write();
      }) {}

ReportAsFound::~ReportAsFound() {
  {
    const std::lock_guard lock(mutex_);
    stop_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
}  // worker_ goes first, waiting for the writing

void ReportAsFound::found(std::span<const PortPair> so_far) {
  pairs_.store(so_far.data(), std::memory_order_relaxed);
  count_.store(so_far.size(), std::memory_order_release);
}

void ReportAsFound::write() {
  // Without a thread of its own the Worker runs this at once, on the caller's.
  if (std::this_thread::get_id() == starter_) {
    on_starter_ = true;
    return;
  }
  struct Done {
    ReportAsFound& report;
    ~Done() {
      {
        const std::lock_guard lock(report.mutex_);
        report.done_ = true;
      }
      report.changed_.notify_all();
    }
  } done{*this};
  GroupWriter out(table_, marks_, file_, block_size_);
  // While the search finds no pair for a while the thread stays on its
  // processor, then sleeps in short steps: waking a sleeping thread may take
  // milliseconds on a virtual machine.
  constexpr auto kSpin = std::chrono::milliseconds(2);
  constexpr auto kSleep = std::chrono::milliseconds(1);
  std::size_t written = 0;
  auto idle_since = std::chrono::steady_clock::now();
  for (;;) {
    const bool ended = ended_.load(std::memory_order_acquire);
    const std::size_t count = count_.load(std::memory_order_acquire);
    // A group waits for its second pair until the search has ended.
    const std::size_t ready = ended ? count : count - count % 2;
    if (ready > written) {
      if (!out.put(pairs_.load(std::memory_order_relaxed), written, ready, stop_)) break;
      written = ready;
      idle_since = std::chrono::steady_clock::now();
      continue;
    }
    if (ended) {
      failed_ = !out.finish();
      return;
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    if (std::chrono::steady_clock::now() - idle_since < kSpin) {
      std::this_thread::yield();
    } else {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, kSleep, [this] {
        return ended_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed);
      });
    }
  }
  failed_ = !stop_.load(std::memory_order_relaxed);
}

void ReportAsFound::finish(const PairList& pairs) {
  pairs_.store(pairs.pairs().data(), std::memory_order_relaxed);
  count_.store(pairs.count(), std::memory_order_release);
  {
    const std::lock_guard lock(mutex_);
    ended_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
  // With no thread of its own the report is written here, as after any search.
  if (on_starter_) {
    write_report(pairs, table_, marks_, file_);
    return;
  }
  {
    // A long report stays interruptible while it is written.
    std::unique_lock lock(mutex_);
    wait_interruptibly(lock, changed_, [this] { return done_; });
  }
  worker_.wait();
  if (failed_) report_file_error(FileCode::kReportWriteFailed);
}

}  // namespace kestrine
