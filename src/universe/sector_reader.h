// The sector data file: one line per sector, its number and the sectors its warps
// lead to.
#ifndef KESTRINE_UNIVERSE_SECTOR_READER_H_
#define KESTRINE_UNIVERSE_SECTOR_READER_H_

#include <istream>

#include "base/progress.h"
#include "universe/sector_table.h"

namespace kestrine {

// Reads every line from the stream's current position to its end into the
// table: a warp s -> n becomes a warp of s, in the order of s's line, and every
// sector whose line was read is loaded. Shows the sector of every 50th
// accepted line and, at the end, the last one. A bad line, a read error or an
// interrupt throws its Fault.
void read_sector_data(SectorTable& table, std::istream& file, ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_SECTOR_READER_H_
