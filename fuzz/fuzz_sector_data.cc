// The sector data file, followed by the one-way pass that works on what it read.
// Bytes 0-1: the sector count; the rest is the file. The input's hash also picks
// the size of the table's warp blocks, small enough that lists reach their ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/text_input.h"
#include "fuzz_support.h"
#include "universe/one_way.h"
#include "universe/sector_reader.h"
#include "universe/sector_table.h"

using kestrine::fuzz::require;

namespace {

// What the file says, read the plain way: whole tokens, each converted on its
// own, and the checks in the order of the line.
struct Expected {
  std::vector<std::vector<std::uint16_t>> lists;  // by sector number
  std::vector<bool> loaded;
  std::string fault;  // the text of the first fault; empty when the file is good
};

Expected read_plainly(std::string_view text, std::uint16_t n) {
  Expected expected;
  expected.lists.resize(std::size_t{n} + 1);
  expected.loaded.resize(std::size_t{n} + 1);
  std::istringstream in{std::string(text)};
  kestrine::LineReader reader(in);
  std::uint64_t number = 0;
  const auto fault = [&](std::string_view token, kestrine::SectorDataCode code) {
    try {
      kestrine::report_sector_data_error(token, number, code, n);
    } catch (const kestrine::Fault& f) {
      expected.fault = f.text();
    }
    return expected;
  };
  std::string_view line;
  while (reader.next(line) == kestrine::LineReader::Result::kLine) {
    ++number;
    const std::string_view first = kestrine::take_token(line);
    const std::uint16_t s = kestrine::read_uint16(first);
    if (s == 0) continue;
    if (s > n) return fault(first, kestrine::SectorDataCode::kExceedsSectorCount);
    if (expected.loaded[s]) return fault(first, kestrine::SectorDataCode::kDuplicate);
    expected.loaded[s] = true;
    for (std::string_view token = kestrine::take_token(line); !token.empty();
         token = kestrine::take_token(line)) {
      const std::uint16_t to = kestrine::read_uint16(token);
      if (to == 0) return fault(token, kestrine::SectorDataCode::kNotInteger);
      if (to > n) return fault(token, kestrine::SectorDataCode::kExceedsSectorCount);
      expected.lists[s].push_back(to);
    }
  }
  return expected;
}

// Every sector holds exactly the warps of its line, in order, and no two lists
// share storage.
void check_warps(const kestrine::SectorTable& table, const Expected& expected) {
  std::vector<std::span<const kestrine::WarpLink>> lists;
  for (std::uint32_t s = 1; s <= table.size(); ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    require(table.sector(number).is_loaded() == expected.loaded[s]);
    const std::span<const kestrine::WarpLink> links = table.warps(number);
    require(links.size() == expected.lists[s].size());
    for (std::size_t i = 0; i < links.size(); ++i) {
      require(links[i].neighbour == expected.lists[s][i] && !links[i].one_way);
    }
    if (!links.empty()) lists.push_back(links);
  }
  const auto starts_before = [](const auto& a, const auto& b) {
    return std::less<>()(a.data(), b.data());
  };
  std::sort(lists.begin(), lists.end(), starts_before);
  for (std::size_t i = 1; i < lists.size(); ++i) {
    require(!std::less<>()(lists[i].data(), lists[i - 1].data() + lists[i - 1].size()));
  }
}

// A warp is one-way exactly when its far end has no warp back.
void check_one_way(const kestrine::SectorTable& table) {
  for (std::uint32_t s = 1; s <= table.size(); ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    for (const kestrine::WarpLink& link : table.warps(number)) {
      const std::span<const kestrine::WarpLink> back = table.warps(link.neighbour);
      const bool found =
          std::any_of(back.begin(), back.end(),
                      [number](const kestrine::WarpLink& b) { return b.neighbour == number; });
      require(link.one_way == !found);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t n = kestrine::fuzz::sector_count(data, size);
  if (n == 0) return 0;
  // Mostly blocks of a few warps; now and then the usual size. The low bits of
  // the hash already choose the largest tables.
  const std::uint32_t pick = kestrine::fuzz::input_hash(data, size) >> 8;
  const unsigned block_bits = pick % 8 == 0 ? kestrine::SectorTable::kBlockBits : (pick >> 3) % 5;
  kestrine::SectorTable table(block_bits);
  table.resize(n);
  const std::string_view text = kestrine::fuzz::after(data, size, 2);
  const Expected expected = read_plainly(text, n);
  std::istringstream file{std::string(text)};
  kestrine::fuzz::NullStream console;
  kestrine::ProgressCounter progress(console);
  // The file read in two halves, split at a line start the hash picks, reads
  // as the whole file does.
  kestrine::SectorTable halves(block_bits);
  halves.resize(n);
  std::istringstream first{std::string(text)};
  std::istringstream second{std::string(text)};
  std::string halves_fault;
  try {
    kestrine::read_sector_data_in_halves(halves, first, second, (pick >> 6) % (text.size() + 1),
                                         progress);
  } catch (const kestrine::Fault& fault) {
    halves_fault = fault.text();
  }
  require(halves_fault == expected.fault);
  try {
    kestrine::read_sector_data(table, file, progress);
  } catch (const kestrine::Fault& fault) {
    require(fault.status() == 2 && fault.text() == expected.fault);
    return 0;
  }
  require(expected.fault.empty());
  check_warps(halves, expected);
  check_warps(table, expected);
  const kestrine::SectorTable copy = table;
  check_warps(copy, expected);
  kestrine::mark_one_way_warps(table, progress);
  check_one_way(table);
  // The second half's lists lie in storage the table took from the reading.
  kestrine::mark_one_way_warps(halves, progress);
  check_one_way(halves);
  return 0;
}
