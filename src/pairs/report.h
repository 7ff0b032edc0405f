// The report file: every pair found, two pairs side by side in groups of three
// lines (primaries, partners, an empty line).
#ifndef KESTRINE_PAIRS_REPORT_H_
#define KESTRINE_PAIRS_REPORT_H_

#include <ostream>
#include <string>

#include "pairs/pair_finder.h"
#include "universe/sector_table.h"

namespace kestrine {

enum class PairRole { Primary, Partner };

// The 32-character entry of the pair's primary or partner sector: the star of a
// port from the binary file, the sector, its class letters and its quantities.
std::string sector_entry(const SectorTable& table, const PortPair& pair, PairRole role);

// Writes the whole report; any failed write throws the file Fault 303. The
// caller still closes the stream and checks that too.
void write_report(const PairList& pairs, const SectorTable& table, std::ostream& file);

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_REPORT_H_
