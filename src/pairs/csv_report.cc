#include "pairs/csv_report.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "pairs/nearest_first.h"
#include "pairs/recent_sectors.h"

namespace kestrine {
namespace {

constexpr std::string_view kHeader =
    "primary,primary_port,primary_fuel_ore,primary_organics,primary_equipment,"
    "primary_from_binary,partner,partner_port,partner_fuel_ore,partner_organics,"
    "partner_equipment,partner_from_binary,types\n";
// The field "/l" adds, in the header and at the end of each line.
constexpr std::string_view kWarpsField = ",warps";

// The six fields of a sector, each followed by a comma: at most five digits,
// three letters, three times five digits and "false,".
constexpr std::size_t kFieldsLength = 6 + 4 + 3 * 6 + 6;
// The types of a pair: every keyword and a space between.
constexpr std::size_t kTypesLength = kPairTypeCount * 8;
// The pair's distance, with "/l": a comma and at most five digits.
constexpr std::size_t kWarpsLength = 6;
constexpr std::size_t kLineLength = 2 * kFieldsLength + kTypesLength + kWarpsLength + 1;

// A sector's part of a line, and the sides it may take in a pair. Each piece
// of a line is copied whole, its length known at compile time, and the line
// then advances by what it holds: a block always has room for a line.
struct Fields {
  std::array<char, kFieldsLength> text;
  std::uint8_t length;
  TypeMasks masks;
};

char* put_number(char* out, unsigned n) { return std::to_chars(out, out + 5, n).ptr; }

char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The pair's distance field: empty for a pair that no route reaches.
char* put_warps(char* out, const WarpDistances& warps, const PortPair& pair) {
  *out++ = ',';
  const std::uint16_t distance = pair_distance(warps, pair);
  return distance == WarpDistances::kUnreached ? out : put_number(out, distance);
}

void format_fields(const SectorTable& table, const BinaryPortMarks& marks, const PairRules& rules,
                   std::uint16_t number, Fields& fields) {
  const Sector& sector = table.sector(number);
  const PortRecord port = sector.has_port() ? sector.port() : PortRecord{};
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
  fields.masks = rules.masks(sector);
}

struct FormatFields {
  const SectorTable& table;
  const BinaryPortMarks& marks;
  const PairRules& rules;
  void operator()(std::uint16_t number, Fields& fields) const {
    format_fields(table, marks, rules, number, fields);
  }
};

// The fields of recent sectors, as the text report keeps its entries.
using FieldsCache = RecentSectors<Fields, FormatFields>;

// The keywords of the types, one bit each, in the order the usage text lists
// them; each set of types spelled once.
class TypesText {
 public:
  struct Text {
    std::array<char, kTypesLength> text{};
    std::uint8_t length = 0;
  };

  const Text& of(std::uint8_t types) {
    Text& text = texts_[types];
    if (!spelled_[types]) {
      spelled_[types] = true;
      std::string spelled;
      for (const PairType type : kPairTypesInUsageOrder) {
        if ((types & (1u << static_cast<unsigned>(type))) == 0) continue;
        if (!spelled.empty()) spelled += ' ';
        spelled += rule_of(type).keyword;
      }
      put_text(text.text.data(), spelled);
      text.length = static_cast<std::uint8_t>(spelled.size());
    }
    return text;
  }

 private:
  std::array<Text, 256> texts_;
  std::array<bool, 256> spelled_{};
};

// The lines of the CSV report, one a pair, written in blocks.
class CsvLines final : public ReportLines {
 public:
  CsvLines(const SectorTable& table, const BinaryPortMarks& marks, const PairTypeSet& selected,
           std::uint16_t min_capacity, std::ostream& file, std::size_t block_size,
           const WarpDistances* warps)
      : rules_(selected, min_capacity),
        fields_(table, marks, rules_),
        warps_(warps),
        block_size_(std::max(block_size, kHeader.size() + kWarpsField.size() + kLineLength)),
        block_(new char[block_size_]),
        file_(file) {
    char* out = put_text(block_.get(), kHeader.substr(0, kHeader.size() - 1));
    if (warps_ != nullptr) out = put_text(out, kWarpsField);
    *out++ = '\n';
    used_ = static_cast<std::size_t>(out - block_.get());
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
    // The partner may take the primary's slot: what the line needs of the
    // primary is taken first.
    const Fields& primary = fields_.of(pair.primary);
    const TypeMasks primary_masks = primary.masks;
    std::memcpy(out, primary.text.data(), kFieldsLength);
    out += primary.length;
    const Fields& partner = fields_.of(pair.partner);
    std::memcpy(out, partner.text.data(), kFieldsLength);
    out += partner.length;
    const TypesText::Text& types = types_.of(PairRules::types_of(primary_masks, partner.masks));
    std::memcpy(out, types.text.data(), kTypesLength);
    out += types.length;
    if (warps_ != nullptr) out = put_warps(out, *warps_, pair);
    *out++ = '\n';
    used_ = static_cast<std::size_t>(out - block_.get());
  }

  bool write_block() {
    file_.write(block_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
    return static_cast<bool>(file_);
  }

  const PairRules rules_;
  FieldsCache fields_;
  const WarpDistances* const warps_;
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
  return std::make_unique<CsvLines>(table, marks, selected, min_capacity, file, block_size,
                                    nullptr);
}

std::uintmax_t csv_report_size(const PairList& pairs, const SectorTable& table,
                               const BinaryPortMarks& marks, const PairTypeSet& selected,
                               std::uint16_t min_capacity, const WarpDistances* warps) {
  // Each sector's part of a line, by its length alone, and its masks, looked
  // up by sector: the pairs name most sectors several times.
  const auto digits_of = [](unsigned n) {
    return 1u + (n >= 10) + (n >= 100) + (n >= 1000) + (n >= 10000);
  };
  const PairRules rules(selected, min_capacity);
  const unsigned n_sectors = table.size();
  std::vector<std::uint8_t> lengths(n_sectors + 1u, 0);
  std::vector<TypeMasks> masks(n_sectors + 1u);
  for (unsigned s = 1; s <= n_sectors; ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    const Sector& sector = table.sector(number);
    const PortRecord port = sector.has_port() ? sector.port() : PortRecord{};
    // Six fields, each with its comma; the class is always three letters.
    lengths[s] = static_cast<std::uint8_t>(digits_of(s) + digits_of(port.fuel_ore) +
                                           digits_of(port.organics) + digits_of(port.equipment) +
                                           4 + 4 + (marks.is_marked(number) ? 5 : 6));
    masks[s] = rules.masks(sector);
  }
  TypesText types;
  std::uintmax_t size = kHeader.size() + (warps ? kWarpsField.size() : 0);
  for (const PortPair& pair : pairs.pairs()) {
    size += lengths[pair.primary] + lengths[pair.partner] + 1u +
            types.of(PairRules::types_of(masks[pair.primary], masks[pair.partner])).length;
    if (warps) {
      const std::uint16_t distance = pair_distance(*warps, pair);
      size += 1u + (distance == WarpDistances::kUnreached ? 0u : digits_of(distance));
    }
  }
  return size;
}

void write_csv_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                      const PairTypeSet& selected, std::uint16_t min_capacity, std::ostream& file,
                      const WarpDistances* warps) {
  CsvLines(table, marks, selected, min_capacity, file, kBlockSize, warps).write_all(pairs);
}

}  // namespace kestrine
