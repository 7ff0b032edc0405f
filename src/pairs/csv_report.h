// The report as comma-separated values, for spreadsheets and scripts: a header
// line, then a line per pair with both ports and the types the pair passes.
#ifndef KESTRINE_PAIRS_CSV_REPORT_H_
#define KESTRINE_PAIRS_CSV_REPORT_H_

#include <cstdint>
#include <ostream>

#include "pairs/pair_finder.h"
#include "pairs/pair_type.h"
#include "ports/binary_port_marks.h"
#include "universe/sector_table.h"
#include "universe/warp_distances.h"

namespace kestrine {

// Writes the header and a line per pair in list order; `selected` and
// `min_capacity` are those the search ran with. With `warps`, every line ends
// in one more field: the pair's distance, empty for a pair that no route
// reaches. Any failed write throws the file Fault of
// FileCode::kReportWriteFailed, as for the text report.
void write_csv_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                      const PairTypeSet& selected, std::uint16_t min_capacity, std::ostream& file,
                      const WarpDistances* warps = nullptr);

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_CSV_REPORT_H_
