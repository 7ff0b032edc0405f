// The report file: every pair found, two pairs side by side in groups of three
// lines (primaries, partners, an empty line).
#ifndef KESTRINE_PAIRS_REPORT_H_
#define KESTRINE_PAIRS_REPORT_H_

#include <cstdint>
#include <ostream>

#include "pairs/pair_finder.h"
#include "ports/binary_port_marks.h"
#include "universe/sector_table.h"

namespace kestrine {

// Writes the whole report, starring the sectors that `marks` marks; any failed
// write throws the file Fault of FileCode::kReportWriteFailed. The caller still
// closes the stream and checks that too.
void write_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                  std::ostream& file);

// The number of bytes that write_report writes for `pairs`.
std::uintmax_t report_size(const PairList& pairs);

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_REPORT_H_
