// Which warps lead only one way.
#ifndef KESTRINE_UNIVERSE_ONE_WAY_H_
#define KESTRINE_UNIVERSE_ONE_WAY_H_

#include "base/progress.h"
#include "universe/sector_table.h"

namespace kestrine {

// Flags every warp s -> n one-way unless n's line lists s. Shows every 50th
// sector and the last.
void mark_one_way_warps(SectorTable& table, ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_ONE_WAY_H_
