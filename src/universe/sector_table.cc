#include "universe/sector_table.h"

#include <algorithm>
#include <array>

namespace kestrine {
namespace {

constexpr std::array<std::string_view, 9> kClassLetters = {"???", "BBS", "BSB", "SBB", "SSB",
                                                           "SBS", "BSS", "SSS", "BBB"};

}  // namespace

std::string_view class_letters(std::uint8_t port_class) {
  return port_class <= PortClass::kLast ? kClassLetters[port_class] : kClassLetters[0];
}

std::uint8_t class_of(bool fuel_ore_bought, bool organics_bought, bool equipment_bought) {
  const char letters[3] = {fuel_ore_bought ? 'B' : 'S', organics_bought ? 'B' : 'S',
                           equipment_bought ? 'B' : 'S'};
  for (std::uint8_t c = 1; c <= PortClass::kLast; ++c) {
    if (std::equal(letters, letters + 3, kClassLetters[c].begin())) return c;
  }
  return PortClass::kNone;  // not reached: the eight classes cover every combination
}

std::uint16_t PortRecord::quantity(Product product) const {
  switch (product) {
    case Product::FuelOre: return fuel_ore;
    case Product::Organics: return organics;
    case Product::Equipment: return equipment;
  }
  return 0;
}

bool PortRecord::buys(Product product) const {
  if (port_class == PortClass::kNone || port_class > PortClass::kLast) return false;
  return kClassLetters[port_class][static_cast<std::size_t>(product)] == 'B';
}

SectorTable::SectorTable(const SectorTable& other)
    : slots_(other.slots_), ranges_(other.ranges_.size()), block_warps_(other.block_warps_) {
  for (std::uint32_t s = 1; s <= size(); ++s) {
    const auto number = static_cast<std::uint16_t>(s);
    add_warps(number, other.warps(number));
  }
}

SectorTable& SectorTable::operator=(const SectorTable& other) {
  if (this != &other) *this = SectorTable(other);
  return *this;
}

void SectorTable::resize(std::uint16_t count) {
  slots_.clear();
  slots_.shrink_to_fit();
  slots_.resize(count);
  ranges_.assign(count, WarpRange{});
  ranges_.shrink_to_fit();
  blocks_.clear();
  blocks_.shrink_to_fit();
  next_free_ = nullptr;
  block_end_ = nullptr;
  last_added_ = 0;
}

bool SectorTable::has_warp(std::uint16_t number, std::uint16_t neighbour) const {
  const std::span<const WarpLink> links = warps(number);
  return std::any_of(links.begin(), links.end(),
                     [neighbour](const WarpLink& link) { return link.neighbour == neighbour; });
}

void SectorTable::make_room(WarpRange& range, std::size_t extra) {
  const std::size_t needed = std::size_t{range.count} + extra;
  if (static_cast<std::size_t>(block_end_ - next_free_) < needed) {
    const std::size_t size = std::max(block_warps_, 2 * needed);
    std::unique_ptr<WarpLink[], FreeBlock> block(std::allocator<WarpLink>().allocate(size),
                                                 FreeBlock{size});
    blocks_.push_back(std::move(block));
    next_free_ = blocks_.back().get();
    block_end_ = next_free_ + size;
  }
  if (range.count == 0) return;
  WarpLink* const first = next_free_;
  next_free_ = std::uninitialized_copy_n(range.first, range.count, next_free_);
  range.first = first;
}

}  // namespace kestrine
