/*
 * Keeps the warps of all sectors in blocks of 2^block_bits_ warps and names each warp by a 32-bit
 * number whose high bits pick the block through block_starts_. A sector's list is a range of
 * consecutive numbers, so it has to lie in one allocation but may cross block borders within it.
 * Lists that outgrow their place are copied to the free end, and allocations filled elsewhere join
 * the table through adopt_warps. The port class lookups stand apart from this.
 */
#include "universe/sector_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

namespace kestrine {
namespace {

constexpr std::array<std::string_view, 9> kClassLetters = {"???", "BBS", "BSB", "SBB", "SSB",
                                                           "SBS", "BSS", "SSS", "BBB"};

// The warp number after `blocks` blocks from block `first_block` on.
std::uint32_t end_of_blocks(std::size_t first_block, std::size_t blocks, unsigned block_bits) {
  // Warp numbers are 32 bits; more warps than that do not fit in memory anyway.
  if ((std::uint64_t{first_block} + blocks) << block_bits > UINT32_MAX) throw std::bad_alloc();
  return static_cast<std::uint32_t>((first_block + blocks) << block_bits);
}

}  // namespace

// The slack past the last block is allocated but not counted in blocks_; Free gets the full length
// because deallocation needs the allocated count. No warp is constructed here.
WarpAllocation::WarpAllocation(std::size_t blocks, unsigned block_bits)
    : storage_(
          std::allocator<WarpLink>().allocate((blocks << block_bits) + SectorTable::kListSlack),
          Free{(blocks << block_bits) + SectorTable::kListSlack}),
      blocks_(blocks) {}

std::string_view class_letters(std::uint8_t port_class) {
  return port_class <= PortClass::kLast ? kClassLetters[port_class] : kClassLetters[0];
}

std::uint16_t PortRecord::capacity(Product product) const {
  switch (product) {
    case Product::FuelOre: return fuel_ore;
    case Product::Organics: return organics;
    case Product::Equipment: return equipment;
  }
  return 0;
}

bool PortRecord::buys(Product product) const {
  if (port_class == PortClass::kNone || port_class > PortClass::kLast) return false;
  // The product's value picks the letter, so those values must run 0 to 2 in letter order.
  return kClassLetters[port_class][static_cast<std::size_t>(product)] == 'B';
}

SectorTable::SectorTable(unsigned block_bits)
    : slots_(1), ranges_(1), block_bits_(block_bits), block_starts_(1) {}

SectorTable::SectorTable(const SectorTable& other) : SectorTable(other.block_bits_) {
  slots_ = other.slots_;
  ranges_.assign(other.ranges_.size(), WarpRange{});
  for (std::uint32_t s = 1; s <= size(); ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    add_warps(number, other.warps(number));
  }
}

SectorTable& SectorTable::operator=(const SectorTable& other) {
  // Copies first, then moves, so a failed allocation leaves this table as it was.
  if (this != &other) *this = SectorTable(other);
  return *this;
}

void SectorTable::resize(std::uint16_t count) {
  slots_.clear();
  slots_.shrink_to_fit();
  slots_.resize(count);
  ranges_.assign(count, WarpRange{});
  ranges_.shrink_to_fit();
  storage_.clear();
  storage_.shrink_to_fit();
  // Block 0 has no storage, so numbering starts at block 1.
  block_starts_.assign(1, nullptr);
  block_starts_.shrink_to_fit();
  next_free_ = 0;
  block_end_ = 0;
  last_added_ = 0;
}

bool SectorTable::has_warp(std::uint16_t number, std::uint16_t neighbour) const {
  const std::span<const WarpLink> links = warps(number);
  return std::any_of(links.begin(), links.end(),
                     [neighbour](const WarpLink& link) { return link.neighbour == neighbour; });
}

std::uint32_t SectorTable::adopt_warps(WarpAllocation allocation) {
  const std::size_t first_block = block_starts_.size();
  const std::size_t blocks = allocation.blocks();
  // Called for its throw alone. With this check and the reserve done first, storage_ and
  // block_starts_ cannot get out of step.
  end_of_blocks(first_block, blocks, block_bits_);
  block_starts_.reserve(first_block + blocks);
  storage_.push_back(std::move(allocation));
  for (std::size_t b = 0; b < blocks; ++b)
    block_starts_.push_back(storage_.back().get() + (b << block_bits_));
  return static_cast<std::uint32_t>(first_block << block_bits_);
}

void SectorTable::make_room(WarpRange& range, std::size_t extra) {
  const std::size_t needed = std::size_t{range.count} + extra;
  if (block_end_ - next_free_ < needed) {
    const std::size_t block_size = std::size_t{1} << block_bits_;
    // A list longer than a block gets twice its need, rounded up: with blocks of 4, 5 warps take 3
    // blocks.
    const std::size_t blocks =
        needed <= block_size ? 1 : (2 * needed + block_size - 1) / block_size;
    next_free_ = adopt_warps(WarpAllocation(blocks, block_bits_));
    block_end_ = next_free_ + static_cast<std::uint32_t>(blocks << block_bits_);
  }
  if (range.count == 0) return;
  const std::uint32_t first = next_free_;
  // The list's old place is not reused.
  std::uninitialized_copy_n(at(range.first), range.count, at(first));
  next_free_ += range.count;
  range.first = first;
}

void WarpBlocks::make_room(std::size_t most) {
  const std::size_t block_size = std::size_t{1} << block_bits_;
  const std::size_t blocks = std::max<std::size_t>(1, (most + block_size - 1) / block_size);
  // Nothing changes until the number check and the allocation have succeeded. With blocks of 4, a
  // `most` of 5 takes 2 blocks, and 0 still takes one.
  const std::uint32_t end = end_of_blocks(block_end_ >> block_bits_, blocks, block_bits_);
  made_.emplace_back(blocks, block_bits_);
  start_ = made_.back().get();
  start_number_ = next_free_ = block_end_;
  block_end_ = end;
}

}  // namespace kestrine
