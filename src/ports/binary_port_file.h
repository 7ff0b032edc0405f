// The binary port data file keeps ports from run to run: one 7-byte record per
// sector in sector order (class byte, then Fuel Ore, Organics and Equipment,
// each 16-bit little-endian), no header. Class 0 is a sector without port.
#ifndef KESTRINE_PORTS_BINARY_PORT_FILE_H_
#define KESTRINE_PORTS_BINARY_PORT_FILE_H_

#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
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

// Writes one record per sector; a failed write throws the file Fault 305.
void write_binary_port_file(std::ostream& file, const SectorTable& table,
                            ProgressCounter& progress);

// A new binary port data file that takes the place of the old one only once it
// is complete: it is written to a temporary file beside the target, forced to
// disk and renamed over it. Until commit() succeeds the old file is untouched,
// and destroying an uncommitted replacement removes the temporary file. A name
// that is not a regular file (a device) is written in place.
class BinaryFileReplacement {
 public:
  // Empty when the file cannot be written: the existing file refuses writing,
  // or no temporary file can be made beside it.
  static std::optional<BinaryFileReplacement> open(const std::filesystem::path& name);

  BinaryFileReplacement(BinaryFileReplacement&& other) noexcept;
  BinaryFileReplacement& operator=(BinaryFileReplacement&&) = delete;
  ~BinaryFileReplacement();

  std::ostream& stream() { return *stream_; }
  // Flushes, syncs and renames; any failure throws the file Fault 305.
  void commit();

 private:
  BinaryFileReplacement() = default;

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty when written in place
  std::optional<std::filesystem::perms> permissions_;
  std::unique_ptr<std::ofstream> stream_;
};

}  // namespace kestrine

#endif  // KESTRINE_PORTS_BINARY_PORT_FILE_H_
