#include "pairs/report.h"

#include <string>

#include "base/fault.h"

namespace kestrine {
namespace {

enum class PairRole { Primary, Partner };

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

// Appends the 32-character entry of the pair's primary or partner sector: the
// star of a port from the binary file, the sector, its class letters and its
// quantities.
void put_entry(std::string& line, const SectorTable& table, const BinaryPortMarks& marks,
               const PortPair& pair, PairRole role) {
  const std::uint16_t number = role == PairRole::Primary ? pair.primary : pair.partner;
  const Sector& sector = table.sector(number);
  const PortRecord port = sector.has_port() ? sector.port() : PortRecord{};
  char entry[kEntryLength];
  char* out = entry;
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
  line.append(entry, kEntryLength);
}

void write_line(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                std::size_t k, PairRole role, std::string& line, std::ostream& file) {
  line.clear();
  put_entry(line, table, marks, pairs[k], role);
  if (k + 1 < pairs.count()) {
    line += kGap;
    put_entry(line, table, marks, pairs[k + 1], role);
  }
  line += '\n';
  file.write(line.data(), static_cast<std::streamsize>(line.size()));
  if (!file) report_file_error(FileCode::kWriteReport);
}

}  // namespace

void write_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                  std::ostream& file) {
  std::string line;
  for (std::size_t k = 0; k < pairs.count(); k += 2) {
    check_interrupt();
    write_line(pairs, table, marks, k, PairRole::Primary, line, file);
    write_line(pairs, table, marks, k, PairRole::Partner, line, file);
    file.put('\n');
    if (!file) report_file_error(FileCode::kWriteReport);
  }
  file.flush();
  if (!file) report_file_error(FileCode::kWriteReport);
}

}  // namespace kestrine
