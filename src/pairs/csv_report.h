// The report as comma-separated values, for spreadsheets and scripts: a header
// line, then a line per pair with both ports and the types the pair passes.
#ifndef KESTRINE_PAIRS_CSV_REPORT_H_
#define KESTRINE_PAIRS_CSV_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>

#include "pairs/pair_finder.h"
#include "pairs/pair_type.h"
#include "pairs/report.h"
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

// The number of bytes that write_csv_report writes for `pairs`.
std::uintmax_t csv_report_size(const PairList& pairs, const SectorTable& table,
                               const BinaryPortMarks& marks, const PairTypeSet& selected,
                               std::uint16_t min_capacity, const WarpDistances* warps = nullptr);

// The lines of the CSV report to `file`, in blocks of about `block_size`
// bytes, for a writing beside the search (ReportAsFound); the header first. A
// report nearest first waits for the search's end, so these have no warps.
std::unique_ptr<ReportLines> csv_report_lines(const SectorTable& table,
                                              const BinaryPortMarks& marks,
                                              const PairTypeSet& selected,
                                              std::uint16_t min_capacity, std::ostream& file,
                                              std::size_t block_size);

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_CSV_REPORT_H_
