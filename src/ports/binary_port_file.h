// The binary port data file keeps ports from run to run: one 7-byte record per
// sector in sector order (class byte, then Fuel Ore, Organics and Equipment,
// each 16-bit little-endian), no header. Class 0 is a sector without port.
#ifndef KESTRINE_PORTS_BINARY_PORT_FILE_H_
#define KESTRINE_PORTS_BINARY_PORT_FILE_H_

#include <istream>
#include <ostream>

#include "base/progress.h"
#include "ports/binary_port_marks.h"
#include "universe/sector_table.h"

namespace kestrine {

inline constexpr std::size_t kBinaryRecordSize = 7;

// Reads records until the end of the stream: a port goes to each sector that has
// none yet, and that sector is marked (`marks` made for the table's size). The
// file must hold exactly size() records; up to 6 stray bytes after them are
// ignored.
void read_binary_port_file(std::istream& file, SectorTable& table, BinaryPortMarks& marks,
                           ProgressCounter& progress);

// Writes one record per sector; a failed write throws the file Fault of
// FileCode::kBinaryFileWriteFailed.
void write_binary_port_file(std::ostream& file, const SectorTable& table,
                            ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_PORTS_BINARY_PORT_FILE_H_
