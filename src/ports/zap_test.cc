#include "ports/zap.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestrine {
namespace {

TEST(Zap, ClearsTheListedPortsAndShowsEachEntry) {
  SectorTable table;
  table.resize(10);
  for (std::uint16_t s = 1; s <= 10; ++s) table.sector(s).set_port({PortClass::SSB, s, s, s});
  std::ostringstream out;
  ProgressCounter progress(out);
  // In list order, a sector twice, one without port by then, and one above N.
  zap_ports({7, 3, 7, 11, 65535}, table, progress);

  for (std::uint16_t s = 1; s <= 10; ++s) {
    EXPECT_EQ(table.sector(s).has_port(), s != 3 && s != 7) << "sector " << s;
  }
  EXPECT_EQ(out.str(),
            "\b\b\b\b\b    7\b\b\b\b\b    3\b\b\b\b\b    7\b\b\b\b\b   11\b\b\b\b\b65535");
}

}  // namespace
}  // namespace kestrine
