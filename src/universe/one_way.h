// Which warps lead only one way.
#ifndef KESTRINE_UNIVERSE_ONE_WAY_H_
#define KESTRINE_UNIVERSE_ONE_WAY_H_

#include "base/progress.h"
#include "universe/sector_table.h"

namespace kestrine {

// Flags every warp s -> n one-way unless n's list holds a warp to s. Shows every
// 50th sector and the last.
//
// Each warp is settled from its higher end, in one pass over the sectors: a
// warp down from s (or to s itself) is looked up in its far end's list, and the
// warps of that list that lead back to s are settled by the same lookup. So,
// at every point of the pass: a warp up is flagged one-way once its sector has
// been passed, and only the lookup of its warp back clears the flag, which
// comes later since that warp's sector is higher; a warp down or to its own
// sector is flagged by its own lookup, and no other lookup touches it. The
// lookups may therefore be held and settled in batches, in any order, as long
// as all are settled by the end.
void mark_one_way_warps(SectorTable& table, ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_ONE_WAY_H_
