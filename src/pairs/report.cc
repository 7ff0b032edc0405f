#include "pairs/report.h"

#include <array>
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
  bool has_room_for_group() const { return used_ + kGroupLength <= kBlockSize; }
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
  std::unique_ptr<char[]> text_{new char[kBlockSize]};
  std::size_t used_ = 0;
};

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

}  // namespace

void write_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                  std::ostream& file) {
  Entries entries(table, marks);
  Block block;
  BlockWriter writer(file);
  for (std::size_t k = 0; k < pairs.count(); k += 2) {
    const bool second = k + 1 < pairs.count();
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

}  // namespace kestrine
