#include "ports/binary_port_file.h"

#include <array>
#include <string>
#include <system_error>

#include "base/fault.h"
#include "platform/platform.h"

namespace kestrine {
namespace {

namespace fs = std::filesystem;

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
  for (std::uint32_t r = 1;; ++r) {
    if (r % kProgressStep == 0) progress.update(r);
    check_interrupt();
    file.read(reinterpret_cast<char*>(record.data()), kBinaryRecordSize);
    if (file.bad()) report_file_error(FileCode::kReadBinaryFile);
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
    if (!file) report_file_error(FileCode::kWriteBinaryFile);
  }
}

std::optional<BinaryFileReplacement> BinaryFileReplacement::open(const fs::path& name) {
  BinaryFileReplacement replacement;
  replacement.target_ = platform::resolve_links(name);
  std::error_code error;
  const fs::file_status status = fs::status(replacement.target_, error);
  const auto mode = std::ios::binary | std::ios::out | std::ios::trunc;

  if (fs::exists(status) && !fs::is_regular_file(status)) {
    replacement.stream_ = std::make_unique<std::ofstream>(replacement.target_, mode);
    if (!*replacement.stream_) return std::nullopt;
    return replacement;
  }
  if (fs::exists(status)) {
    // Opening without truncation tells whether the old file may be written at all.
    std::ofstream probe(replacement.target_, std::ios::binary | std::ios::in | std::ios::out);
    if (!probe) return std::nullopt;
    replacement.permissions_ = status.permissions();
  }
  std::optional<fs::path> temporary = platform::create_temporary_beside(replacement.target_);
  if (!temporary) return std::nullopt;
  replacement.temporary_ = *temporary;
  replacement.stream_ = std::make_unique<std::ofstream>(replacement.temporary_, mode);
  if (!*replacement.stream_) return std::nullopt;  // the destructor removes the file
  return replacement;
}

BinaryFileReplacement::BinaryFileReplacement(BinaryFileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      permissions_(other.permissions_),
      stream_(std::move(other.stream_)) {}

BinaryFileReplacement::~BinaryFileReplacement() {
  if (stream_) stream_->close();
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

void BinaryFileReplacement::commit() {
  stream_->flush();
  if (!*stream_) report_file_error(FileCode::kWriteBinaryFile);
  stream_->close();
  if (!*stream_) report_file_error(FileCode::kWriteBinaryFile);
  if (temporary_.empty()) return;  // written in place

  if (permissions_) {
    std::error_code error;
    fs::permissions(temporary_, *permissions_, fs::perm_options::replace, error);
    if (error) report_file_error(FileCode::kWriteBinaryFile);
  }
  if (!platform::sync_file(temporary_)) report_file_error(FileCode::kWriteBinaryFile);
  if (!platform::replace_file(temporary_, target_)) report_file_error(FileCode::kWriteBinaryFile);
  temporary_.clear();
}

}  // namespace kestrine
