// Times the warp distances from a few sectors of a sector data file, as "/l"
// takes them, and prints the median of each and of all.
//
//   distances_time SECTOR_FILE SECTORS [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/progress.h"
#include "universe/one_way.h"
#include "universe/sector_reader.h"
#include "universe/sector_table.h"
#include "universe/warp_distances.h"

// Loads the sector file into one table and marks its one-way warps before any timing, then builds
// the distances repeatedly from three start sectors. Each start's times are sorted for its own
// median and also pooled for the final one.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: distances_time SECTOR_FILE SECTORS [REPEATS]\n");
    return 2;
  }
  const auto sectors = static_cast<std::uint16_t>(std::atoi(argv[2]));
  // The default is odd, so the median is a true middle: index 25 of 51, with 25 times on either
  // side.
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 51;
  kestrine::SectorTable table;
  table.resize(sectors);
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream console;
  kestrine::ProgressCounter progress(console);
  kestrine::read_sector_data(table, in, progress);
  kestrine::mark_one_way_warps(table, progress);

  std::vector<double> all;
  unsigned long reached = 0;
  // First, middle and last sector: 1, 500 and 1000 for SECTORS 1000.
  for (const std::uint16_t from :
       {std::uint16_t{1}, static_cast<std::uint16_t>(sectors / 2), sectors}) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const kestrine::WarpDistances distances(table, from);
      const auto end = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      // Looked up after the clock stops, so it adds nothing to the time. It counts repeats, not
      // starts: up to 153 by default.
      reached += distances.of(sectors) != kestrine::WarpDistances::kUnreached;
    }
    std::sort(times.begin(), times.end());
    std::printf("from sector %5u: median %.3f ms\n", unsigned{from}, times[times.size() / 2]);
    all.insert(all.end(), times.begin(), times.end());
  }
  // The pooled times need their own sort, being three sorted runs end to end.
  std::sort(all.begin(), all.end());
  std::printf("all: median %.3f ms (%lu reached the last sector)\n", all[all.size() / 2], reached);
  return 0;
}
