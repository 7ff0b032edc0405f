#include "pairs/csv_report.h"

#include <string>
#include <string_view>

#include "base/fault.h"
#include "pairs/nearest_first.h"

namespace kestrine {
namespace {

constexpr std::string_view kHeader =
    "primary,primary_port,primary_fuel_ore,primary_organics,primary_equipment,"
    "primary_from_binary,partner,partner_port,partner_fuel_ore,partner_organics,"
    "partner_equipment,partner_from_binary,types\n";
constexpr std::string_view kWarpsField = ",warps";

// The text goes to the file in blocks of about this size.
constexpr std::size_t kBlockSize = 1 << 16;

// The six fields of one sector, each followed by a comma.
void put_sector(std::string& out, const SectorTable& table, const BinaryPortMarks& marks,
                std::uint16_t number) {
  const Sector& sector = table.sector(number);
  const PortRecord port = sector.has_port() ? sector.port() : PortRecord{};
  (out += std::to_string(number)) += ',';
  (out += class_letters(port.port_class)) += ',';
  for (const unsigned quantity : {port.fuel_ore, port.organics, port.equipment})
    (out += std::to_string(quantity)) += ',';
  out += marks.is_marked(number) ? "true," : "false,";
}

// The keywords of the types, one bit each, in the order the usage text lists them.
void put_types(std::string& out, std::uint8_t types) {
  bool first = true;
  for (const PairType type : kPairTypesInUsageOrder) {
    if ((types & (1u << static_cast<unsigned>(type))) == 0) continue;
    if (!first) out += ' ';
    out += rule_of(type).keyword;
    first = false;
  }
}

// The field "/l" adds: the pair's distance, or nothing when none reaches it.
void put_warps(std::string& out, const WarpDistances& warps, const PortPair& pair) {
  out += ',';
  const std::uint16_t distance = pair_distance(warps, pair);
  if (distance != WarpDistances::kUnreached) out += std::to_string(distance);
}

void write_block(std::string& block, std::ostream& file) {
  // An interrupt is looked at before each block is written.
  check_interrupt();
  file.write(block.data(), static_cast<std::streamsize>(block.size()));
  if (!file) report_file_error(FileCode::kReportWriteFailed);
  block.clear();
}

}  // namespace

void write_csv_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                      const PairTypeSet& selected, std::uint16_t min_capacity, std::ostream& file,
                      const WarpDistances* warps) {
  const PairRules rules(selected, min_capacity);
  std::string block(kHeader);
  if (warps != nullptr) block.insert(block.size() - 1, kWarpsField);
  for (const PortPair& pair : pairs.pairs()) {
    put_sector(block, table, marks, pair.primary);
    put_sector(block, table, marks, pair.partner);
    put_types(block, PairRules::types_of(rules.masks(table.sector(pair.primary)),
                                         rules.masks(table.sector(pair.partner))));
    if (warps != nullptr) put_warps(block, *warps, pair);
    block += '\n';
    if (block.size() >= kBlockSize) write_block(block, file);
  }
  write_block(block, file);
  file.flush();
  if (!file) report_file_error(FileCode::kReportWriteFailed);
}

}  // namespace kestrine
