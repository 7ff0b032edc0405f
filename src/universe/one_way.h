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
//
// A large table is shared among a few threads where there are processors for
// them (see mark_one_way_warps_in_chunks); otherwise it is one pass.
void mark_one_way_warps(SectorTable& table, ProgressCounter& progress);
void mark_one_way_warps_in_one_pass(SectorTable& table, ProgressCounter& progress);

// The same flags and the same progress, with the sectors taken in chunks of
// `chunk_sectors` by up to `threads` threads, the caller's among them. Each
// warp is settled from its own end by the thread that took its sector (twice
// the lookups of the single pass, shared out): a thread writes the flags of
// its own chunks only, and of other lists it loads the neighbours only, never
// a flag another thread may be writing. The caller shows the progress as the
// chunks from the first on are settled, and looks at the interrupt meanwhile;
// whatever it throws stops the other threads before it leaves.
void mark_one_way_warps_in_chunks(SectorTable& table, ProgressCounter& progress, unsigned threads,
                                  unsigned chunk_sectors);
// A thread for every two processors, up to this many: on the benchmark's
// normal-65535 universe the phase took 1.7 ms with six (median of 41 runs),
// 2.0 ms with four; worst-65535 1.2 against 1.6 ms, varied-65535 2.0 against
// 2.6 ms. Eight took about as long as six.
inline constexpr unsigned kMostOneWayThreads = 6;
// Smaller tables take one pass: on generated universes of 32768 sectors the
// phase took as long either way (median 0.85 ms), on 49152 it went from 1.75
// ms to 1.26 with the threads.
inline constexpr unsigned kOneWayThreadsFrom = 40000;  // sectors
inline constexpr unsigned kOneWayChunk = 1024;         // sectors

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_ONE_WAY_H_
