#include "pairs/csv_report.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"

namespace kestrine {
namespace {

constexpr std::string_view kHeader =
    "primary,primary_port,primary_fuel_ore,primary_organics,primary_equipment,"
    "primary_from_binary,partner,partner_port,partner_fuel_ore,partner_organics,"
    "partner_equipment,partner_from_binary,types\n";

// The six fields of a sector, each followed by a comma: at most five digits,
// three letters, three times five digits and "false,".
constexpr std::size_t kFieldsLength = 6 + 4 + 3 * 6 + 6;
// The types of a pair: every keyword and a space between.
constexpr std::size_t kTypesLength = kPairTypeCount * 8;
constexpr std::size_t kLineLength = 2 * kFieldsLength + kTypesLength + 1;

struct Fields {
  std::array<char, kFieldsLength> text;
  std::uint8_t length;
};

char* put_number(char* out, unsigned n) { return std::to_chars(out, out + 5, n).ptr; }

char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

Fields format_fields(const SectorTable& table, const BinaryPortMarks& marks, std::uint16_t number) {
  const Sector& sector = table.sector(number);
  const PortRecord port = sector.has_port() ? sector.port() : PortRecord{};
  Fields fields;
  char* const start = fields.text.data();
  char* out = put_number(start, number);
  *out++ = ',';
  out = put_text(out, class_letters(port.port_class));
  *out++ = ',';
  for (const unsigned quantity : {port.fuel_ore, port.organics, port.equipment}) {
    out = put_number(out, quantity);
    *out++ = ',';
  }
  out = put_text(out, marks.is_marked(number) ? "true," : "false,");
  fields.length = static_cast<std::uint8_t>(out - start);
  return fields;
}

// The fields of recent sectors, as the text report keeps its entries: pairs
// come in the order of their primaries, and a partner is mostly near its
// primary.
class FieldsCache {
 public:
  FieldsCache(const SectorTable& table, const BinaryPortMarks& marks)
      : table_(table), marks_(marks), held_(kSlots, 0), fields_(new Fields[kSlots]) {}

  const Fields& of(std::uint16_t number) {
    const std::size_t slot = number % kSlots;
    if (held_[slot] != number) {
      held_[slot] = number;
      fields_[slot] = format_fields(table_, marks_, number);
    }
    return fields_[slot];
  }

 private:
  static constexpr std::size_t kSlots = 4096;

  const SectorTable& table_;
  const BinaryPortMarks& marks_;
  std::vector<std::uint16_t> held_;  // the sector of each slot's fields; 0 for none
  // Left as allocated: a small report touches the pages of few slots.
  std::unique_ptr<Fields[]> fields_;
};

// The keywords of the types, one bit each, in the order the usage text lists
// them; each set of types spelled once.
class TypesText {
 public:
  std::string_view of(std::uint8_t types) {
    std::string& text = texts_[types];
    if (!spelled_[types]) {
      spelled_[types] = true;
      for (const PairType type : kPairTypesInUsageOrder) {
        if ((types & (1u << static_cast<unsigned>(type))) == 0) continue;
        if (!text.empty()) text += ' ';
        text += rule_of(type).keyword;
      }
    }
    return text;
  }

 private:
  std::array<std::string, 256> texts_;
  std::array<bool, 256> spelled_{};
};

// The lines of the CSV report, one a pair, written in blocks.
class CsvLines final : public ReportLines {
 public:
  CsvLines(const SectorTable& table, const BinaryPortMarks& marks, const PairTypeSet& selected,
           std::uint16_t min_capacity, std::ostream& file, std::size_t block_size)
      : table_(table),
        rules_(selected, min_capacity),
        fields_(table, marks),
        block_size_(std::max(block_size, kHeader.size() + kLineLength)),
        block_(new char[block_size_]),
        file_(file) {
    used_ = static_cast<std::size_t>(put_text(block_.get(), kHeader) - block_.get());
  }

  std::size_t group() const override { return 1; }

  bool put(const PortPair* pairs, std::size_t from, std::size_t to,
           const std::atomic<bool>& stop) override {
    for (std::size_t k = from; k < to; ++k) {
      put_line(pairs[k]);
      if (used_ + kLineLength > block_size_) {
        if (stop.load(std::memory_order_relaxed) || !write_block()) return false;
      }
    }
    return true;
  }

  bool finish() override { return write_block() && static_cast<bool>(file_.flush()); }

  // For the report written whole: the interrupt is looked at before each
  // block, and a failed write throws.
  void write_all(const PairList& pairs) {
    for (const PortPair& pair : pairs.pairs()) {
      put_line(pair);
      if (used_ + kLineLength > block_size_) {
        check_interrupt();
        if (!write_block()) report_file_error(FileCode::kReportWriteFailed);
      }
    }
    check_interrupt();
    if (!finish()) report_file_error(FileCode::kReportWriteFailed);
  }

 private:
  void put_line(const PortPair& pair) {
    char* out = block_.get() + used_;
    for (const std::uint16_t end : {pair.primary, pair.partner}) {
      const Fields& fields = fields_.of(end);
      std::memcpy(out, fields.text.data(), fields.length);
      out += fields.length;
    }
    out = put_text(out, types_.of(PairRules::types_of(rules_.masks(table_.sector(pair.primary)),
                                                      rules_.masks(table_.sector(pair.partner)))));
    *out++ = '\n';
    used_ = static_cast<std::size_t>(out - block_.get());
  }

  bool write_block() {
    file_.write(block_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
    return static_cast<bool>(file_);
  }

  const SectorTable& table_;
  const PairRules rules_;
  FieldsCache fields_;
  TypesText types_;
  const std::size_t block_size_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::ostream& file_;
};

// The text goes to the file in blocks of about this size.
constexpr std::size_t kBlockSize = 1 << 16;

}  // namespace

std::unique_ptr<ReportLines> csv_report_lines(const SectorTable& table,
                                              const BinaryPortMarks& marks,
                                              const PairTypeSet& selected,
                                              std::uint16_t min_capacity, std::ostream& file,
                                              std::size_t block_size) {
  return std::make_unique<CsvLines>(table, marks, selected, min_capacity, file, block_size);
}

void write_csv_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                      const PairTypeSet& selected, std::uint16_t min_capacity, std::ostream& file) {
  CsvLines(table, marks, selected, min_capacity, file, kBlockSize).write_all(pairs);
}

}  // namespace kestrine
