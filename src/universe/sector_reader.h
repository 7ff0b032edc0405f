// The sector data file: one line per sector, its number and the sectors its warps
// lead to.
#ifndef KESTRINE_UNIVERSE_SECTOR_READER_H_
#define KESTRINE_UNIVERSE_SECTOR_READER_H_

#include <cstdint>
#include <istream>
#include <span>
#include <vector>

#include "base/progress.h"
#include "platform/platform.h"
#include "universe/sector_table.h"

namespace kestrine {

// Reads every line from the stream's current position to its end into the
// table: a warp s -> n becomes a warp of s, in the order of s's line, and every
// sector whose line was read is loaded. Shows the sector of every 50th
// accepted line and, at the end, the last one. A bad line, a read error or an
// interrupt throws its Fault.
void read_sector_data(SectorTable& table, std::istream& file, ProgressCounter& progress);

// What read_sector_data does with the file the run opened, read in parts at
// once where that pays: a file on disk of 1 MiB or more, with processors to
// spare. Every part reads that one file, whatever has been renamed over its
// name since.
void read_sector_file(SectorTable& table, platform::InputFile& file, ProgressCounter& progress);

// A part of a sector file after the first, read from its own stream of the
// same regular file, from the first line start after byte `split_from`.
struct SectorFilePart {
  std::istream& file;
  std::uint64_t split_from = 0;
};

// What read_sector_data does with `file` (at its start), with the same table,
// the same progress updates in the same order and the same fault, reading the
// file in parts at once: the lines before the first part of `later` on this
// thread, each part of `later` (to the next one's start) on a thread of its
// own. A part that finds no line start after its byte, or none past the part
// before it, is left to the part before it; a file read as UTF-16 or UTF-32,
// whose bytes have no line starts of their own, is read by read_sector_data.
void read_sector_data_in_parts(SectorTable& table, std::istream& file,
                               std::span<const SectorFilePart> later, ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_SECTOR_READER_H_
