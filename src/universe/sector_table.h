// The universe as a run sees it: one Sector per sector number with the warps that
// lead out of it, and its port if it has one.
#ifndef KESTRINE_UNIVERSE_SECTOR_TABLE_H_
#define KESTRINE_UNIVERSE_SECTOR_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/prefetch.h"

namespace kestrine {

// The order of the products everywhere: class letters, records, files, report.
enum class Product { FuelOre, Organics, Equipment };

// A port's class: for Fuel Ore, Organics and Equipment in this order, B when the
// port buys the product and S when it sells it. 0 means no class.
namespace PortClass {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t BBS = 1;
inline constexpr std::uint8_t BSB = 2;
inline constexpr std::uint8_t SBB = 3;
inline constexpr std::uint8_t SSB = 4;
inline constexpr std::uint8_t SBS = 5;
inline constexpr std::uint8_t BSS = 6;
inline constexpr std::uint8_t SSS = 7;
inline constexpr std::uint8_t BBB = 8;
inline constexpr std::uint8_t kLast = BBB;
}  // namespace PortClass

// The three letters of a class 1 to 8 ("BBS" ... "BBB"); "???" for any other.
std::string_view class_letters(std::uint8_t port_class);
// The class whose letters give these buy marks, in product order.
inline std::uint8_t class_of(bool fuel_ore_bought, bool organics_bought, bool equipment_bought) {
  // By Fuel Ore x 4 + Organics x 2 + Equipment, 1 for bought.
  static constexpr std::uint8_t kClassOfMarks[8] = {PortClass::SSS, PortClass::SSB, PortClass::SBS,
                                                    PortClass::SBB, PortClass::BSS, PortClass::BSB,
                                                    PortClass::BBS, PortClass::BBB};
  return kClassOfMarks[(fuel_ore_bought ? 4 : 0) + (organics_bought ? 2 : 0) +
                       (equipment_bought ? 1 : 0)];
}

struct WarpLink {
  std::uint16_t neighbour = 0;
  // Set on an outbound warp that has no warp back (see mark_one_way_warps).
  bool one_way = false;

  bool operator==(const WarpLink&) const = default;
};

// Raw storage for warps: one or more blocks of warps, each of 1 << block_bits,
// and SectorTable::kListSlack more after the last. Its places are written
// before they are read.
class WarpAllocation {
 public:
  WarpAllocation(std::size_t blocks, unsigned block_bits);
  WarpLink* get() const { return storage_.get(); }
  std::size_t blocks() const { return blocks_; }

 private:
  struct Free {
    std::size_t size = 0;
    void operator()(WarpLink* first) const { std::allocator<WarpLink>().deallocate(first, size); }
  };

  std::unique_ptr<WarpLink[], Free> storage_;
  std::size_t blocks_;
};

// A port: its class and the capacity of each product, as the port reader
// estimated it from the quantity and the percentage (or the quantity itself,
// taken as reported with "/a"), or as the binary port data file kept it.
struct PortRecord {
  std::uint8_t port_class = PortClass::kNone;
  std::uint16_t fuel_ore = 0;
  std::uint16_t organics = 0;
  std::uint16_t equipment = 0;

  std::uint16_t capacity(Product product) const;
  // True when the class has the letter B for the product; false for S and for a
  // class outside 1 to 8.
  bool buys(Product product) const;

  bool operator==(const PortRecord&) const = default;
};

// A sector's own facts: whether its line was read, and its port. Its warps are
// held by the table.
//
// Eight bytes: the port's fields with the two marks in the byte a PortRecord
// leaves unused, so that a table of 65535 sectors faults in 512 KiB, not 768.
class Sector {
 public:
  bool is_loaded() const { return (marks_ & kLoaded) != 0; }
  void set_loaded(bool loaded) {
    marks_ = static_cast<std::uint8_t>(loaded ? marks_ | kLoaded : marks_ & ~kLoaded);
  }

  bool has_port() const { return (marks_ & kHasPort) != 0; }
  // Only for a sector that has a port.
  PortRecord port() const { return {port_class_, fuel_ore_, organics_, equipment_}; }
  void set_port(const PortRecord& record) {
    port_class_ = record.port_class;
    fuel_ore_ = record.fuel_ore;
    organics_ = record.organics;
    equipment_ = record.equipment;
    marks_ = static_cast<std::uint8_t>(marks_ | kHasPort);
  }
  // The fields are cleared too, so that sectors compare equal whatever port
  // they had.
  void clear_port() {
    port_class_ = PortClass::kNone;
    fuel_ore_ = organics_ = equipment_ = 0;
    marks_ = static_cast<std::uint8_t>(marks_ & ~kHasPort);
  }

  bool operator==(const Sector&) const = default;

 private:
  static constexpr std::uint8_t kLoaded = 1;
  static constexpr std::uint8_t kHasPort = 2;

  std::uint8_t port_class_ = PortClass::kNone;
  std::uint8_t marks_ = 0;
  std::uint16_t fuel_ore_ = 0;
  std::uint16_t organics_ = 0;
  std::uint16_t equipment_ = 0;
};
static_assert(sizeof(Sector) == 8);

// The sectors, and the outbound warps of all of them, where each sector's warps
// lie together in the order they were added.
class SectorTable {
  // Where a sector's warps lie, by warp number (see at()). Kept apart from the
  // sectors and small, so that looking for a warp back touches little memory.
  struct WarpRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

 public:
  // Warps are held in blocks of 1 << kBlockBits (64 KiB), which never move once
  // made.
  static constexpr unsigned kBlockBits = 14;

  // Before the sector count is known the table holds one empty sector.
  SectorTable() : SectorTable(kBlockBits) {}
  // A table with smaller blocks, so that tests reach their ends with few warps.
  explicit SectorTable(unsigned block_bits);
  unsigned block_bits() const { return block_bits_; }
  // A copy holds the same sectors and lists, its warps in blocks of its own.
  SectorTable(const SectorTable& other);
  SectorTable& operator=(const SectorTable& other);
  SectorTable(SectorTable&&) = default;
  SectorTable& operator=(SectorTable&&) = default;

  // Discards every sector and warp and makes `count` empty sectors.
  void resize(std::uint16_t count);
  std::uint16_t size() const { return static_cast<std::uint16_t>(slots_.size()); }
  // The sector of `number`, 1 to size(); callers check the range first.
  Sector& sector(std::uint16_t number) { return slots_[number - 1u]; }
  const Sector& sector(std::uint16_t number) const { return slots_[number - 1u]; }

  // The warps that lead out of sector `number`, in the order they were added.
  std::span<const WarpLink> warps(std::uint16_t number) const {
    const WarpRange range = ranges_[number - 1u];
    return {at(range.first), range.count};
  }
  std::span<WarpLink> warps(std::uint16_t number) {
    const WarpRange range = ranges_[number - 1u];
    return {at(range.first), range.count};
  }
  // Every list that is not empty is followed by at least this many more warps
  // in the same allocation (other lists, or storage not yet used), so that a
  // pass may load a short list's first kListSlack places at once.
  static constexpr std::size_t kListSlack = 8;

  // Asks for what warps(number) looks at first, ahead of the call.
  void prefetch_warps(std::uint16_t number) const { prefetch(&ranges_[number - 1u]); }
  // Adds warps at the end of the sector's list, in their order. The list has no
  // limit of its own; running out of memory throws bad_alloc.
  void add_warps(std::uint16_t number, std::span<const WarpLink> links) {
    if (links.empty()) return;
    std::uninitialized_copy(links.begin(), links.end(), warp_room(number, links.size()));
    keep_warps(number, links.size());
  }
  // Room for up to `most` warps at the end of the sector's list, so that a
  // reader can put a line's warps straight there; keep_warps(number, count)
  // then adds the first `count` of them to the list. Any other change to the
  // table in between drops them.
  WarpLink* warp_room(std::uint16_t number, std::size_t most) {
    WarpRange& range = ranges_[number - 1u];
    // A reader adds each sector's warps together, so a list is new or grows in place.
    const bool in_place = range.count == 0 || number == last_added_;
    if (!in_place || block_end_ - next_free_ < most) {
      make_room(range, most);
      last_added_ = range.count == 0 ? 0 : number;
    }
    return at(next_free_);
  }
  void keep_warps(std::uint16_t number, std::size_t count) {
    if (count == 0) return;
    WarpRange& range = ranges_[number - 1u];
    if (range.count == 0) range.first = next_free_;
    next_free_ += static_cast<std::uint32_t>(count);
    range.count += static_cast<std::uint32_t>(count);
    last_added_ = number;
  }
  void add_warp(std::uint16_t number, WarpLink link) { add_warps(number, {&link, 1}); }
  // Whether sector `number` has a warp to `neighbour`.
  bool has_warp(std::uint16_t number, std::uint16_t neighbour) const;

  // Takes storage whose warps were put in place apart from the table (by
  // WarpBlocks, on another thread say) as blocks of its own, with no copy;
  // gives the warp number of its first place. Its lists become sectors' lists
  // through adopt_list; the table's free space stays where it was, so later
  // additions never write there.
  std::uint32_t adopt_warps(WarpAllocation allocation);
  // Gives sector `number` the `count` warps from warp number `first` on, a
  // list in storage taken by adopt_warps that no sector holds yet: that list
  // as it is, or, when the sector has warps already, a copy after them.
  void adopt_list(std::uint16_t number, std::uint32_t first, std::uint32_t count) {
    WarpRange& range = ranges_[number - 1u];
    if (range.count == 0) {
      range = WarpRange{first, count};
    } else {
      add_warps(number, {at(first), count});
    }
  }

 private:
  // The warp of this number: its high bits give the block, the low ones the
  // place in it.
  WarpLink* at(std::uint32_t warp) const {
    return block_starts_[warp >> block_bits_] + (warp & ((std::uint32_t{1} << block_bits_) - 1));
  }
  // Moves the sector's list to the unused end of the last block, to a new block
  // when fewer than its warps and `extra` more fit there. A list longer than a
  // block gets several blocks of one allocation, with room to grow. The space a
  // moved list leaves stays unused.
  void make_room(WarpRange& range, std::size_t extra);

  std::vector<Sector> slots_;
  std::vector<WarpRange> ranges_;
  unsigned block_bits_;
  // By block number. Block 0 holds nothing, so that an empty list points nowhere.
  std::vector<WarpLink*> block_starts_;
  // The allocations the blocks lie in, one block or more each.
  std::vector<WarpAllocation> storage_;
  // The warp numbers of the unused end of the last allocation.
  std::uint32_t next_free_ = 0;
  std::uint32_t block_end_ = 0;
  // The sector whose list lies just before next_free_; 0 when none does.
  std::uint16_t last_added_ = 0;
};

// Lists of warps put in place apart from a table, on another thread say, in
// storage laid out as the table's own (blocks of its size, kListSlack more
// after each allocation, a list in one block unless it lies in an allocation
// of several, made for a list longer than a block), so that the table can take
// the storage as it is (SectorTable::adopt_warps).
// Warp numbers here count from the first allocation's start, as if these
// blocks were a table's from block 0.
class WarpBlocks {
 public:
  explicit WarpBlocks(const SectorTable& table) : block_bits_(table.block_bits()) {}
  unsigned block_bits() const { return block_bits_; }

  // Room for up to `most` warps after the last list; keep(count) then makes the
  // first `count` of them a list and gives the number of its first warp.
  WarpLink* room(std::size_t most) {
    if (block_end_ - next_free_ < most) make_room(most);
    return start_ + (next_free_ - start_number_);
  }
  std::uint32_t keep(std::size_t count) {
    const std::uint32_t first = next_free_;
    next_free_ += static_cast<std::uint32_t>(count);
    return first;
  }
  // The allocations made since the last call, in order. The last one may
  // still take lists: what is handed over must outlive these blocks.
  std::vector<WarpAllocation> hand_over() { return std::exchange(made_, {}); }

 private:
  void make_room(std::size_t most);

  const unsigned block_bits_;
  std::vector<WarpAllocation> made_;
  WarpLink* start_ = nullptr;  // of the last allocation
  std::uint32_t start_number_ = 0;
  std::uint32_t next_free_ = 0;
  std::uint32_t block_end_ = 0;
};

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_SECTOR_TABLE_H_
