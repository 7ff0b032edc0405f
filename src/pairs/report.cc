#include "pairs/report.h"

#include <cstdio>

#include "app/diagnostics.h"

namespace kestrine {
namespace {

constexpr std::string_view kGap = "         ";  // between the two pairs of a line

void write_line(const PairList& pairs, const SectorTable& table, std::size_t k, PairRole role,
                std::ostream& file) {
  file << sector_entry(table, pairs[k], role);
  if (k + 1 < pairs.count()) file << kGap << sector_entry(table, pairs[k + 1], role);
  file << '\n';
  if (!file) report_file_error(303);
}

}  // namespace

std::string sector_entry(const SectorTable& table, const PortPair& pair, PairRole role) {
  const std::uint16_t number = role == PairRole::Primary ? pair.primary : pair.partner;
  const Sector& sector = table.sector(number);
  const PortRecord port = sector.has_port() ? sector.port() : PortRecord{};
  char entry[40];
  std::snprintf(entry, sizeof entry, "%c%5u - %.3s - %5u %5u %5u",
                table.is_marked(number) ? '*' : ' ', static_cast<unsigned>(number),
                class_letters(port.port_class).data(), static_cast<unsigned>(port.fuel_ore),
                static_cast<unsigned>(port.organics), static_cast<unsigned>(port.equipment));
  return entry;
}

void write_report(const PairList& pairs, const SectorTable& table, std::ostream& file) {
  for (std::size_t k = 0; k < pairs.count(); k += 2) {
    check_interrupt();
    write_line(pairs, table, k, PairRole::Primary, file);
    write_line(pairs, table, k, PairRole::Partner, file);
    file << '\n';
    if (!file) report_file_error(303);
  }
  file.flush();
  if (!file) report_file_error(303);
}

}  // namespace kestrine
