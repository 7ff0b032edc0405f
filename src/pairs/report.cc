#include "pairs/report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/fault.h"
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

// Each sector's entry, formatted the first time a pair names the sector.
class Entries {
 public:
  // `pairs` pairs name at most twice as many sectors.
  Entries(const SectorTable& table, const BinaryPortMarks& marks, std::size_t pairs)
      : table_(table), marks_(marks), place_(table.size() + 1u, kNotFormatted) {
    entries_.reserve(std::min<std::size_t>(table.size(), 2 * pairs));
  }

  const Entry& of(std::uint16_t number) {
    if (place_[number] == kNotFormatted) {
      place_[number] = static_cast<std::uint32_t>(entries_.size());
      entries_.push_back(format_entry(table_, marks_, number));
    }
    return entries_[place_[number]];
  }

 private:
  static constexpr std::uint32_t kNotFormatted = ~std::uint32_t{0};

  const SectorTable& table_;
  const BinaryPortMarks& marks_;
  std::vector<std::uint32_t> place_;  // of each sector's entry in entries_
  std::vector<Entry> entries_;
};

// The report goes to the file in blocks of about this size.
constexpr std::size_t kBlockSize = 1 << 16;
// The most that one group of lines adds to a block.
constexpr std::size_t kGroupLength = 2 * (2 * kEntryLength + kGap.size() + 1) + 1;

// A block of the report being filled. Every piece has a size known here, so
// that it is copied without a call.
class Block {
 public:
  bool has_room_for_group() const { return used_ + kGroupLength <= text_.size(); }
  bool empty() const { return used_ == 0; }

  void put(const Entry& entry) { put_chars(entry.data(), entry.size()); }
  void put_gap() { put_chars(kGap.data(), kGap.size()); }
  void put_line_end() { text_[used_++] = '\n'; }

  void write_to(std::ostream& file) {
    file.write(text_.data(), static_cast<std::streamsize>(used_));
    if (!file) report_file_error(FileCode::kReportWriteFailed);
    used_ = 0;
  }

 private:
  void put_chars(const char* chars, std::size_t count) {
    std::memcpy(text_.data() + used_, chars, count);
    used_ += count;
  }

  std::vector<char> text_ = std::vector<char>(kBlockSize);
  std::size_t used_ = 0;
};

}  // namespace

void write_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                  std::ostream& file) {
  Entries entries(table, marks, pairs.count());
  Block block;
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
      block.write_to(file);
    }
  }
  check_interrupt();
  if (!block.empty()) block.write_to(file);
  file.flush();
  if (!file) report_file_error(FileCode::kReportWriteFailed);
}

}  // namespace kestrine
