#include "universe/sector_reader.h"

#include <cstdint>
#include <vector>

#include "base/fault.h"
#include "base/text_file.h"
#include "base/text_input.h"

namespace kestrine {

void read_sector_data(SectorTable& table, std::istream& file, ProgressCounter& progress) {
  const std::uint16_t n_sectors = table.size();
  std::uint16_t last_sector = 0;
  // A line's warps, handed to the table together once the line is read.
  std::vector<WarpLink> line_warps;
  line_warps.reserve(LineReader::kPieceLength / 2);

  const auto accept = [&](TextLine& line) -> std::uint16_t {
    const auto [token, s] = take_number_token(line.rest);
    if (token.empty()) return 0;
    if (s == 0) return 0;  // headings and other text
    if (s > n_sectors)
      report_sector_data_error(token, line.number, SectorDataCode::kExceedsSectorCount, n_sectors);
    if (table.sector(s).is_loaded())
      report_sector_data_error(token, line.number, SectorDataCode::kDuplicate, n_sectors);
    last_sector = s;
    return s;
  };
  const auto take = [&](TextLine& line, std::uint16_t s) {
    table.sector(s).set_loaded(true);
    line_warps.clear();
    for (NumberToken next = take_number_token(line.rest); !next.text.empty();
         next = take_number_token(line.rest)) {
      const auto [token, n] = next;
      if (n == 0)
        report_sector_data_error(token, line.number, SectorDataCode::kNotInteger, n_sectors);
      if (n > n_sectors)
        report_sector_data_error(token, line.number, SectorDataCode::kExceedsSectorCount,
                                 n_sectors);
      line_warps.push_back(WarpLink{n, false});
    }
    table.add_warps(s, line_warps);
  };
  read_text_file(file, FileCode::kReadSectorFile, progress, accept, take);
  progress.update(last_sector);
}

}  // namespace kestrine
