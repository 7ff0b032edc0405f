#include "ports/binary_port_file.h"

#include <array>
#include <string>

#include "base/fault.h"

namespace kestrine {
namespace {

std::uint16_t little_endian(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void put_little_endian(unsigned char* bytes, std::uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value & 0xFF);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

void read_binary_port_file(std::istream& file, SectorTable& table, BinaryPortMarks& marks,
                           ProgressCounter& progress) {
  const std::uint32_t n_sectors = table.size();
  std::array<unsigned char, kBinaryRecordSize> record{};
  // The counter shows r before record r is read, so it also shows the r that
  // meets the end of the file: a file of 999 records shows 1000 last. The
  // writer below shows only records it writes.
  for (std::uint32_t r = 1;; ++r) {
    if (r % kProgressStep == 0) progress.update(r);
    check_interrupt();
    // Nothing in hand (a pipe, or the end): the progress shown so far reaches
    // the console before a read that may wait.
    if (file.rdbuf()->in_avail() <= 0) progress.write_out();
    file.read(reinterpret_cast<char*>(record.data()), kBinaryRecordSize);
    if (file.bad()) report_file_error(FileCode::kBinaryFileReadFailed);
    if (static_cast<std::size_t>(file.gcount()) < kBinaryRecordSize) {
      if (r <= n_sectors) report_port_data_error("N/A", 0, PortDataCode::kNotEnoughSectors);
      return;
    }
    if (r > n_sectors) report_port_data_error("N/A", 0, PortDataCode::kTooManySectors);
    const std::uint8_t port_class = record[0];
    if (port_class > PortClass::kLast) {
      report_port_data_error("sector " + std::to_string(r), 0, PortDataCode::kBadClass);
    }
    const auto number = static_cast<std::uint16_t>(r);
    Sector& sector = table.sector(number);
    if (port_class != PortClass::kNone && !sector.has_port()) {
      sector.set_port(PortRecord{port_class, little_endian(&record[1]), little_endian(&record[3]),
                                 little_endian(&record[5])});
      marks.mark(number);
    }
  }
}

void write_binary_port_file(std::ostream& file, const SectorTable& table,
                            ProgressCounter& progress) {
  const std::uint32_t n_sectors = table.size();
  std::array<unsigned char, kBinaryRecordSize> record{};
  for (std::uint32_t r = 1; r <= n_sectors; ++r) {
    if (r % kProgressStep == 0) progress.update(r);
    check_interrupt();
    const Sector& sector = table.sector(static_cast<std::uint16_t>(r));
    const PortRecord port = sector.has_port() ? sector.port() : PortRecord{};
    record[0] = port.port_class;
    put_little_endian(&record[1], port.fuel_ore);
    put_little_endian(&record[3], port.organics);
    put_little_endian(&record[5], port.equipment);
    file.write(reinterpret_cast<const char*>(record.data()), kBinaryRecordSize);
    if (!file) report_file_error(FileCode::kBinaryFileWriteFailed);
  }
}

}  // namespace kestrine
