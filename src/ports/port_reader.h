// The port data file: one line per sector with a port, telling for Fuel Ore,
// Organics and Equipment whether the port buys or sells it, how much it holds
// and at what percentage of its capacity.
#ifndef KESTRINE_PORTS_PORT_READER_H_
#define KESTRINE_PORTS_PORT_READER_H_

#include <cstdint>
#include <istream>
#include <string_view>

#include "base/progress.h"
#include "universe/sector_table.h"

namespace kestrine {

// Reads the product fields of one port line (the sector number already
// checked) into a record: class from the buy marks, and each capacity
// estimated from quantity and percentage unless `as_reported`. A fault throws
// the port data Fault of its code, naming `line_number`.
PortRecord parse_port_line(std::string_view line, std::uint64_t line_number, bool as_reported);

// The capacity of a product holding `quantity` units at `percentage` percent.
std::uint16_t estimate_capacity(std::uint16_t quantity, double percentage);
// The same for a whole-number percentage, in integers: it gives what the
// reading above gives for every quantity and every such percentage.
std::uint16_t estimate_capacity(std::uint16_t quantity, std::uint32_t whole_percentage);

// Reads every line of the stream into the table's ports. Sector numbers of port
// lines must rise strictly. Shows every 50th port line's sector and, at the end,
// the first number of the last line that had a token.
void read_port_file(std::istream& file, SectorTable& table, bool as_reported,
                    ProgressCounter& progress);

}  // namespace kestrine

#endif  // KESTRINE_PORTS_PORT_READER_H_
