#include "universe/sector_reader.h"

#include <cstdint>
#include <string>

#include "base/fault.h"
#include "base/text_input.h"

namespace kestrine {

void read_sector_data(SectorTable& table, std::istream& file, ProgressCounter& progress) {
  const std::uint16_t n_sectors = table.size();
  LineReader reader(file);
  std::string line;
  std::vector<std::string_view> tokens;
  std::uint64_t line_number = 0;
  unsigned since_update = 0;
  std::uint16_t last_sector = 0;

  for (;;) {
    const LineReader::Result result = reader.next(line);
    check_interrupt();  // a read from a pipe may have waited a long time
    if (result == LineReader::Result::kEnd) break;
    if (result == LineReader::Result::kError) report_file_error(FileCode::kReadSectorFile);
    ++line_number;

    split_tokens(line, tokens);
    if (tokens.empty()) continue;
    const std::uint16_t s = read_uint16(tokens[0]);
    if (s == 0) continue;  // headings and other text
    if (s > n_sectors) report_sector_data_error(tokens[0], line_number, SectorDataCode::kExceedsSectorCount, n_sectors);
    Sector& sector = table.sector(s);
    if (sector.is_loaded()) report_sector_data_error(tokens[0], line_number, SectorDataCode::kDuplicate, n_sectors);

    last_sector = s;
    if (++since_update == kProgressStep) {
      since_update = 0;
      progress.update(s);
    }
    sector.set_loaded(true);
    sector.reserve_outbound(tokens.size() - 1);

    for (std::size_t i = 1; i < tokens.size(); ++i) {
      const std::uint16_t n = read_uint16(tokens[i]);
      if (n == 0) report_sector_data_error(tokens[i], line_number, SectorDataCode::kNotInteger, n_sectors);
      if (n > n_sectors) report_sector_data_error(tokens[i], line_number, SectorDataCode::kExceedsSectorCount, n_sectors);
      sector.append_outbound(WarpLink{n, false});
      table.sector(n).append_inbound(WarpLink{s, false});
    }
  }
  progress.update(last_sector);
}

}  // namespace kestrine
