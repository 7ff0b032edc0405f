#include "pairs/report.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/repeated_work.h"
#include "base/worker.h"
#include "pairs/pair_type.h"
#include "pairs/recent_sectors.h"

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

struct FormatEntry {
  const SectorTable& table;
  const BinaryPortMarks& marks;
  void operator()(std::uint16_t number, Entry& entry) const {
    entry = format_entry(table, marks, number);
  }
};

// The entries of recent sectors.
using Entries = RecentSectors<Entry, FormatEntry>;

// A long report goes to the file in blocks of about this size, each written
// on a thread of its own while the next is filled; a report of up to
// kLongReport bytes from one block of kShortBlockSize, whose pages stay in the
// cache, on the thread that fills it (on worst-1000 its run took 0.1 ms less
// than in a block of 1 MiB, and no thread).
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kShortBlockSize = 1 << 16;
constexpr std::uintmax_t kLongReport = 2 << 20;
// The most that one group of lines adds to a block: two pairs side by side.
constexpr std::size_t kGroupLength = 2 * (2 * kEntryLength + kGap.size() + 1) + 1;
// The group of a last pair alone.
constexpr std::size_t kLastPairLength = 2 * (kEntryLength + 1) + 1;

// A block of the report being filled. Every piece has a size known here, so
// that it is copied without a call.
class Block {
 public:
  explicit Block(std::size_t size) : text_(new char[size]), size_(size) {}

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
// at once: a thread is not worth starting for it. Without `beside` (a short
// report, or a process of one processor, which the two would take turns on)
// every block is written at once.
class BlockWriter {
 public:
  BlockWriter(std::ostream& file, bool beside, std::size_t block_size)
      : file_(file),
        beside_(beside),
        block_size_(block_size),
        writing_([this] { write_handed(); }) {}

  // Takes `block`'s text to be written and leaves `block` empty; a write of an
  // earlier block that failed throws.
  void hand_over(Block& block) {
    if (!beside_) {
      if (!block.write_to(file_)) report_file_error(FileCode::kReportWriteFailed);
      return;
    }
    writing_.wait();
    if (failed_) report_file_error(FileCode::kReportWriteFailed);
    if (!handed_) handed_.emplace(block_size_);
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
  const bool beside_;
  const std::size_t block_size_;
  std::optional<Block> handed_;  // made with the first block handed over
  bool failed_ = false;          // set by the work, looked at once it is done
  RepeatedWork writing_;         // last: it uses all of the above
};

// The groups of a report written straight to the file, a block at a time, on
// the thread that formats them: two pairs each, the last alone when the
// report ends with it.
class TextLines final : public ReportLines {
 public:
  TextLines(const SectorTable& table, const BinaryPortMarks& marks, std::ostream& file,
            std::size_t block_size)
      : entries_(table, marks), block_(block_size), file_(file) {}

  std::size_t group() const override { return 2; }

  bool put(const PortPair* pairs, std::size_t from, std::size_t to,
           const std::atomic<bool>& stop) override {
    for (std::size_t k = from; k < to; k += 2) {
      put_group(block_, entries_, pairs, k, k + 1 < to);
      if (!block_.has_room_for_group()) {
        if (stop.load(std::memory_order_relaxed) || !block_.write_to(file_)) return false;
      }
    }
    return true;
  }

  bool finish() override {
    if (!block_.empty() && !block_.write_to(file_)) return false;
    return static_cast<bool>(file_.flush());
  }

 private:
  Entries entries_;
  Block block_;
  std::ostream& file_;
};

// Formats a long report a block at a time on several threads at once: each
// takes the next block of pairs, formats it and writes it when the blocks
// before it are written, so the bytes are those of one thread's formatting.
// The caller's thread takes blocks too, and alone looks at the interrupt.
class BlocksFormattedAtOnce {
 public:
  BlocksFormattedAtOnce(const PairList& pairs, const SectorTable& table,
                        const BinaryPortMarks& marks, std::ostream& file)
      : pairs_(pairs.pairs().data()),
        count_(pairs.count()),
        blocks_((count_ + kPairsPerBlock - 1) / kPairsPerBlock),
        table_(table),
        marks_(marks),
        file_(file) {}

  void write(unsigned helpers) {
    {
      std::vector<std::unique_ptr<Worker>> beside;
      try {
        for (unsigned i = 0; i < helpers; ++i) {
          beside.push_back(std::make_unique<Worker>([this] { take_blocks(false); }));
        }
        take_blocks(true);
      } catch (...) {
        stop();
        throw;  // once the helpers have stopped, as `beside` goes
      }
    }
    if (failed_) report_file_error(FileCode::kReportWriteFailed);
  }

 private:
  static constexpr std::size_t kPairsPerBlock = 2 * (kBlockSize / kGroupLength);

  void take_blocks(bool on_caller) {
    Entries entries(table_, marks_);
    Block block(kBlockSize);
    for (;;) {
      if (on_caller) check_interrupt();
      const std::size_t taken = next_.fetch_add(1);
      if (taken >= blocks_ || stopped_.load()) return;
      const std::size_t from = taken * kPairsPerBlock;
      const std::size_t to = std::min(count_, from + kPairsPerBlock);
      for (std::size_t k = from; k < to; k += 2)
        put_group(block, entries, pairs_, k, k + 1 < count_);
      std::unique_lock<std::mutex> lock(mutex_);
      const auto my_turn = [&] { return turn_ == taken || stopped_.load(); };
      if (on_caller) {
        wait_interruptibly(lock, turn_changed_, my_turn);
      } else {
        turn_changed_.wait(lock, my_turn);
      }
      if (stopped_.load()) return;
      if (!block.write_to(file_)) {
        failed_ = true;
        stopped_ = true;
      }
      ++turn_;
      turn_changed_.notify_all();
    }
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    turn_changed_.notify_all();
  }

  const PortPair* const pairs_;
  const std::size_t count_;
  const std::size_t blocks_;
  const SectorTable& table_;
  const BinaryPortMarks& marks_;
  std::ostream& file_;
  std::atomic<std::size_t> next_{0};  // the next block to take
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::size_t turn_ = 0;  // under mutex_: the block to write next
  bool failed_ = false;   // under mutex_
};

}  // namespace

void write_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                  std::ostream& file) {
  // A long report written after the search (the pairs in another order than
  // found, a file written in place): its formatting is shared out.
  const bool long_report = report_size(pairs) > kLongReport;
  if (long_report && processors() > 2) {
    write_report_shared_out(pairs, table, marks, file, std::min(processors(), 4u) - 1);
    return;
  }
  Entries entries(table, marks);
  // With two processors the blocks are written beside their filling.
  const bool beside = long_report && processors() > 1;
  const std::size_t block_size = beside ? kBlockSize : kShortBlockSize;
  Block block(block_size);
  BlockWriter writer(file, beside, block_size);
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

void write_report_shared_out(const PairList& pairs, const SectorTable& table,
                             const BinaryPortMarks& marks, std::ostream& file, unsigned helpers) {
  BlocksFormattedAtOnce(pairs, table, marks, file).write(helpers);
  file.flush();
  if (!file) report_file_error(FileCode::kReportWriteFailed);
}

std::uintmax_t report_size(const PairList& pairs) {
  return std::uintmax_t{pairs.count() / 2} * kGroupLength + (pairs.count() % 2) * kLastPairLength;
}

std::unique_ptr<ReportLines> report_lines(const SectorTable& table, const BinaryPortMarks& marks,
                                          std::ostream& file, std::size_t block_size) {
  return std::make_unique<TextLines>(table, marks, file, block_size);
}

ReportAsFound::ReportAsFound(const SectorTable& table, const BinaryPortMarks& marks,
                             std::ostream& file, std::size_t block_size)
    : ReportAsFound(
          report_lines(table, marks, file, block_size),
          [&table, &marks, &file](const PairList& pairs) {
            write_report(pairs, table, marks, file);
          },
          // Woken for a little more than a block's worth: a group of two
          // pairs takes kGroupLength (149) bytes.
          std::max<std::size_t>(block_size / 65, 1)) {}

ReportAsFound::ReportAsFound(std::unique_ptr<ReportLines> lines,
                             std::function<void(const PairList&)> whole, std::size_t wake_step)
    : lines_(std::move(lines)),
      whole_(std::move(whole)),
      wake_step_(std::max<std::size_t>(wake_step, 1)),
      worker_([this] { write(); }) {}

ReportAsFound::~ReportAsFound() {
  {
    const std::lock_guard lock(mutex_);
    stop_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
}  // worker_ goes first, waiting for the writing

void ReportAsFound::found(std::span<const PortPair> so_far) {
  pairs_.store(so_far.data(), std::memory_order_relaxed);
  // With the writing's store of wake_at_ and its look at count_, one of the
  // two sides sees the other's: the writing never sleeps past its wake.
  count_.store(so_far.size(), std::memory_order_seq_cst);
  if (so_far.size() >= wake_at_.load(std::memory_order_seq_cst)) {
    { const std::lock_guard lock(mutex_); }
    changed_.notify_one();
  }
}

void ReportAsFound::sleep_until(std::size_t wanted) {
  std::unique_lock lock(mutex_);
  wake_at_.store(wanted, std::memory_order_seq_cst);
  changed_.wait(lock, [&] {
    return count_.load(std::memory_order_seq_cst) >= wanted ||
           ended_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed);
  });
  wake_at_.store(SIZE_MAX, std::memory_order_relaxed);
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
  const std::size_t group = lines_->group();
  std::size_t written = 0;
  for (;;) {
    const bool ended = ended_.load(std::memory_order_acquire);
    const std::size_t count = count_.load(std::memory_order_acquire);
    // A group waits for its last pair until the search has ended.
    const std::size_t ready = ended ? count : count - count % group;
    if (ready > written) {
      if (!lines_->put(pairs_.load(std::memory_order_relaxed), written, ready, stop_)) break;
      written = ready;
      continue;
    }
    if (ended) {
      failed_ = !lines_->finish();
      return;
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    sleep_until(written + wake_step_);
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
    whole_(pairs);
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
