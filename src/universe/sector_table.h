// The universe as a run sees it: one Sector per sector number with the warps that
// lead out of it and into it, and its port if it has one.
#ifndef KESTRINE_UNIVERSE_SECTOR_TABLE_H_
#define KESTRINE_UNIVERSE_SECTOR_TABLE_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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
std::uint8_t class_of(bool fuel_ore_bought, bool organics_bought, bool equipment_bought);

struct WarpLink {
  std::uint16_t neighbour = 0;
  // Set on an outbound warp that has no warp back (see mark_one_way_warps).
  bool one_way = false;

  bool operator==(const WarpLink&) const = default;
};

struct PortRecord {
  std::uint8_t port_class = PortClass::kNone;
  std::uint16_t fuel_ore = 0;
  std::uint16_t organics = 0;
  std::uint16_t equipment = 0;

  std::uint16_t quantity(Product product) const;
  // True when the class has the letter B for the product; false for S and for a
  // class outside 1 to 8.
  bool buys(Product product) const;

  bool operator==(const PortRecord&) const = default;
};

// Copies are deep and ordinary: a copied sector owns its own lists and port.
class Sector {
 public:
  const std::vector<WarpLink>& inbound() const { return inbound_; }
  const std::vector<WarpLink>& outbound() const { return outbound_; }
  std::size_t inbound_count() const { return inbound_.size(); }
  std::size_t outbound_count() const { return outbound_.size(); }
  WarpLink& outbound_at(std::size_t j) { return outbound_[j]; }

  // Appending has no limit of its own; running out of memory throws bad_alloc.
  void append_inbound(WarpLink link) { inbound_.push_back(link); }
  void append_outbound(WarpLink link) { outbound_.push_back(link); }
  void reserve_outbound(std::size_t count) { outbound_.reserve(count); }
  bool has_inbound_from(std::uint16_t neighbour) const;

  bool is_loaded() const { return loaded_; }
  void set_loaded(bool loaded) { loaded_ = loaded; }

  bool has_port() const { return port_.has_value(); }
  const PortRecord& port() const { return *port_; }
  void set_port(const PortRecord& record) { port_ = record; }
  void clear_port() { port_.reset(); }

  bool operator==(const Sector&) const = default;

 private:
  std::vector<WarpLink> inbound_;
  std::vector<WarpLink> outbound_;
  std::optional<PortRecord> port_;
  bool loaded_ = false;
};

class SectorTable {
 public:
  // Before the sector count is known the table holds one empty sector.
  SectorTable() : slots_(1) {}

  // Discards every sector and makes `count` empty ones.
  void resize(std::uint16_t count);
  std::uint16_t size() const { return static_cast<std::uint16_t>(slots_.size()); }
  // The sector of `number`, 1 to size(); callers check the range first.
  Sector& sector(std::uint16_t number) { return slots_[number - 1u]; }
  const Sector& sector(std::uint16_t number) const { return slots_[number - 1u]; }

 private:
  std::vector<Sector> slots_;
};

}  // namespace kestrine

#endif  // KESTRINE_UNIVERSE_SECTOR_TABLE_H_
