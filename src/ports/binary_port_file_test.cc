/*
 * Runs the binary port reader and writer on in-memory streams and checks the table, the marks, the
 * console text and the faults. Input is built record by record and read into a table where sector
 * 2 already has a port, so that the merge rule shows. A second helper turns the outcome of a
 * reading into text, which lets accepted and refused input be compared alike.
 */
#include "ports/binary_port_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "base/fault.h"

namespace kestrine {
namespace {

// Amounts go low byte first, as in the file: 0x1234 becomes 34 12.
std::string record(std::uint8_t port_class, std::uint16_t f, std::uint16_t o, std::uint16_t e) {
  const char bytes[7] = {static_cast<char>(port_class), static_cast<char>(f & 0xFF),
                         static_cast<char>(f >> 8),     static_cast<char>(o & 0xFF),
                         static_cast<char>(o >> 8),     static_cast<char>(e & 0xFF),
                         static_cast<char>(e >> 8)};
  // The length is given because the bytes may hold zeros, at which a string made from the pointer
  // alone would end.
  return std::string(bytes, 7);
}

struct Read {
  SectorTable table;
  BinaryPortMarks marks;
  std::string console;
};

// n must be at least 2, as sector 2 gets its port before the reading starts.
Read read_binary(const std::string& bytes, std::uint16_t n) {
  Read read;
  read.table.resize(n);
  read.marks = BinaryPortMarks(n);
  read.table.sector(2).set_port({PortClass::SSS, 9, 9, 9});  // from the port data file
  std::istringstream in(bytes);
  std::ostringstream out;
  ProgressCounter progress(out);
  read_binary_port_file(in, read.table, read.marks, progress);
  read.console = out.str();
  return read;
}

// Status and text are joined without a space, hence the "2" right before the line breaks in the
// expected strings.
std::string fault_of(const std::string& bytes, std::uint16_t n) {
  try {
    read_binary(bytes, n);
  } catch (const Fault& fault) {
    return std::to_string(fault.status()) + fault.text();
  }
  return "accepted";
}

TEST(BinaryPortFile, ReadMergesAndMarks) {
  const std::string bytes = record(PortClass::BBS, 0x1234, 1, 65535) +
                            record(PortClass::SSB, 5, 5, 5) + record(0, 7, 7, 7);
  const Read read = read_binary(bytes, 3);
  EXPECT_EQ(read.table.sector(1).port(), (PortRecord{PortClass::BBS, 0x1234, 1, 65535}));
  EXPECT_TRUE(read.marks.is_marked(1));
  // A port from the port data file wins and stays unmarked.
  EXPECT_EQ(read.table.sector(2).port(), (PortRecord{PortClass::SSS, 9, 9, 9}));
  EXPECT_FALSE(read.marks.is_marked(2));
  // Class 0 is no port, whatever else the record holds.
  EXPECT_FALSE(read.table.sector(3).has_port());
  EXPECT_FALSE(read.marks.is_marked(3));
}

TEST(BinaryPortFile, SizeMustFitTheSectorCount) {
  const std::string three = record(1, 1, 1, 1) + record(2, 2, 2, 2) + record(0, 0, 0, 0);
  const std::string not_enough =
      "2\n\nBad port data on line 0: N/A\n\nNot enough sectors in binary file.\n";
  const std::string too_many =
      "2\n\nBad port data on line 0: N/A\n\nToo many sectors in binary file.\n";
  // Lengths 0 to 20 lack a whole third record, 21 to 27 leave at most 6 stray bytes, and 28
  // completes a fourth record for three sectors.
  for (std::size_t length = 0; length <= three.size() + 7; ++length) {
    const std::string bytes = (three + record(1, 1, 1, 1)).substr(0, length);
    const std::string expected = length < 21 ? not_enough : length < 28 ? "accepted" : too_many;
    EXPECT_EQ(fault_of(bytes, 3), expected) << length << " bytes";
  }
  EXPECT_EQ(fault_of(three, 4), not_enough);
  EXPECT_EQ(fault_of(three, 2), too_many);
}

TEST(BinaryPortFile, ClassAboveEightIsDamage) {
  // Sector 2 already has a port, yet its record is refused: the class is checked before the merge.
  const std::string bytes = record(1, 1, 1, 1) + record(9, 0, 0, 0) + record(0, 0, 0, 0);
  EXPECT_EQ(fault_of(bytes, 3),
            "2\n\nBad port data on line 0: sector 2\n\nInvalid port class in binary file.\n");
}

TEST(BinaryPortFile, WriteRoundTripAndProgress) {
  SectorTable table;
  table.resize(999);
  table.sector(1).set_port({PortClass::BBB, 0x0102, 0x0304, 0x0506});
  table.sector(999).set_port({PortClass::SSS, 1, 2, 3});
  std::ostringstream file;
  std::ostringstream console;
  ProgressCounter progress(console);
  write_binary_port_file(file, table, progress);
  const std::string bytes = file.str();
  ASSERT_EQ(bytes.size(), 7u * 999);
  EXPECT_EQ(bytes.substr(0, 7), std::string("\x08\x02\x01\x04\x03\x06\x05", 7));
  // A sector without port still takes a record, all zeros, which keeps later sectors at their
  // offsets.
  EXPECT_EQ(bytes.substr(7, 7), std::string(7, '\0'));
  EXPECT_EQ(bytes.substr(7 * 998), record(PortClass::SSS, 1, 2, 3));
  EXPECT_TRUE(console.str().ends_with("\b\b\b\b\b  900\b\b\b\b\b  950"));

  // Reading shows 1000 before it meets the end of the file.
  const Read read = read_binary(bytes, 999);
  EXPECT_TRUE(read.console.ends_with("\b\b\b\b\b  950\b\b\b\b\b 1000"));
  EXPECT_EQ(read.table.sector(999).port(), (PortRecord{PortClass::SSS, 1, 2, 3}));
}

TEST(BinaryPortFile, FullSizeUniverseReads) {
  std::string bytes;
  // 65535 % 9 is 6, so the last sector gets a port. The reader's counter goes on to 65536 to meet
  // the end, more than 16 bits hold.
  for (unsigned s = 1; s <= 65535; ++s) bytes += record(s % 9, 1, 2, 3);
  const Read read = read_binary(bytes, 65535);
  EXPECT_TRUE(read.table.sector(65535).has_port());
}

}  // namespace
}  // namespace kestrine
