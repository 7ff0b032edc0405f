// The sector data file: one line per sector, its number and the sectors its warps
// lead to.
#ifndef KESTRINE_UNIVERSE_SECTOR_READER_H_
#define KESTRINE_UNIVERSE_SECTOR_READER_H_

#include <cstdint>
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

// A sector file on disk of at least this many bytes is read in two halves at
// once: below it the second thread did not pay (no gain on files of 172 KB and
// 586 KB, the benchmark's universes of 6553 and 20000 sectors).
inline constexpr std::uint64_t kSectorDataSplitSize = 1 << 20;

// Where read_sector_data_in_halves is asked to split a file of `size` bytes: a
// sixteenth past the middle, as the second half's reading starts later, on a
// thread of its own, and stages its lines too. On normal-65535 the first half
// then waits about 0.4 ms for the second rather than 1 ms (medians of 150 runs).
inline std::uint64_t sector_data_split(std::uint64_t size) { return size / 2 + size / 16; }

// What read_sector_data does with `file` (at its start), with the same table,
// the same progress updates in the same order and the same fault, reading the
// file in two halves at once: the lines before the first line start after byte
// `split_from` on this thread, those after it from `second` (another stream of
// the same regular file) on a thread of its own. A file with no line start
// there, or one read as UTF-16 or UTF-32, is read by read_sector_data.
void read_sector_data_in_halves(SectorTable& table, std::istream& file, std::istream& second,
                                std::uint64_t split_from, ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_SECTOR_READER_H_
