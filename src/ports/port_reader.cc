#include "ports/port_reader.h"

#include <cmath>
#include <limits>

#include "base/fault.h"
#include "base/text_file.h"
#include "base/text_input.h"

namespace kestrine {
namespace {

// Of the last section only this many characters at its end are looked at.
constexpr std::size_t kLastSectionWindow = 24;
// Of a quantity token its last six characters count (a mark and five digits),
// of a percentage token its last four (three characters and the '%').
constexpr std::size_t kQuantityChars = 6;
constexpr std::size_t kPercentageChars = 4;

// A port at this percentage or more holds its whole capacity.
constexpr double kFullPercentage = 100.0;
// Estimates are rounded down to whole hundreds and held in 16 bits.
constexpr double kCapacityStep = 100.0;
constexpr std::uint16_t kLargestCapacity = std::numeric_limits<std::uint16_t>::max();

struct ProductReading {
  bool bought = false;
  std::uint16_t capacity = 0;
};

// Up to three tokens taken from the end of a section: percentage, quantity, mark.
struct SectionTokens {
  std::string_view percentage, quantity, mark;
  int count = 0;
};

SectionTokens tokens_from_end(std::string_view section) {
  SectionTokens found;
  std::string_view* slots[] = {&found.percentage, &found.quantity, &found.mark};
  std::size_t end = section.size();
  while (found.count < 3) {
    while (end > 0 && section[end - 1] == ' ') --end;
    if (end == 0) break;
    std::size_t start = end;
    while (start > 0 && section[start - 1] != ' ') --start;
    *slots[found.count++] = section.substr(start, end - start);
    end = start;
  }
  return found;
}

std::string_view last_chars(std::string_view text, std::size_t n) {
  return text.size() > n ? text.substr(text.size() - n) : text;
}

ProductReading read_product(std::string_view section, bool needs_mark, std::string_view line,
                            std::uint64_t line_number, bool as_reported) {
  const SectionTokens tokens = tokens_from_end(section);
  if (tokens.count < 2 || (needs_mark && tokens.count < 3)) {
    report_port_data_error(line, line_number, PortDataCode::kMissingPart);
  }
  ProductReading product;
  product.bought = tokens.count == 3 && tokens.mark == "-";

  std::string_view quantity_text = last_chars(tokens.quantity, kQuantityChars);
  if (quantity_text.find('-') != std::string_view::npos) {
    product.bought = true;
    quantity_text.remove_prefix(1);
  }
  std::uint16_t quantity = 0;
  if (quantity_text != "0") {
    quantity = read_uint16(quantity_text);
    if (quantity == 0) report_port_data_error(quantity_text, line_number, PortDataCode::kNotNumber);
  }

  std::string_view percentage_text = last_chars(tokens.percentage, kPercentageChars);
  percentage_text.remove_suffix(1);  // the '%'
  double percentage = 1.0;
  if (percentage_text != "0") {
    percentage = read_decimal(percentage_text);
    if (!(percentage > 0.0))
      report_port_data_error(percentage_text, line_number, PortDataCode::kNotNumber);
  }

  product.capacity = as_reported ? quantity : estimate_capacity(quantity, percentage);
  return product;
}

}  // namespace

std::uint16_t estimate_capacity(std::uint16_t quantity, double percentage) {
  if (percentage >= kFullPercentage) return quantity;
  const double estimate = quantity / percentage * kFullPercentage;
  if (estimate > kLargestCapacity) return kLargestCapacity;
  return static_cast<std::uint16_t>(std::trunc(estimate / kCapacityStep) * kCapacityStep);
}

PortRecord parse_port_line(std::string_view line, std::uint64_t line_number, bool as_reported) {
  const std::size_t first = line.find('%');
  if (first == std::string_view::npos)
    report_port_data_error(line, line_number, PortDataCode::kMissingPart);
  const std::size_t second = line.find('%', first + 1);
  if (second == std::string_view::npos)
    report_port_data_error(line, line_number, PortDataCode::kMissingPart);

  const std::string_view fuel_ore_section = line.substr(0, first + 1);
  const std::string_view organics_section = line.substr(first + 1, second - first);
  const std::string_view equipment_section =
      last_chars(line.substr(second + 1), kLastSectionWindow);

  const ProductReading fuel_ore =
      read_product(fuel_ore_section, true, line, line_number, as_reported);
  const ProductReading organics =
      read_product(organics_section, false, line, line_number, as_reported);
  const ProductReading equipment =
      read_product(equipment_section, false, line, line_number, as_reported);

  return PortRecord{class_of(fuel_ore.bought, organics.bought, equipment.bought), fuel_ore.capacity,
                    organics.capacity, equipment.capacity};
}

void read_port_file(std::istream& file, SectorTable& table, bool as_reported,
                    ProgressCounter& progress) {
  const std::uint16_t n_sectors = table.size();
  std::uint16_t previous = 0;
  std::uint16_t shown = 0;

  const auto accept = [&](TextLine& line) -> std::uint16_t {
    const auto [token, s] = take_number_token(line.rest);
    if (token.empty()) return 0;
    shown = s;
    if (s == 0) return 0;  // headings, rules and other text
    if (s > n_sectors) {
      report_sector_data_error(token, line.number, SectorDataCode::kExceedsSectorCount, n_sectors);
    }
    if (s <= previous) {
      report_sector_data_error(token, line.number, SectorDataCode::kDuplicate, n_sectors);
    }
    previous = s;
    return s;
  };
  const auto take = [&](const TextLine& line, std::uint16_t s) {
    table.sector(s).set_port(parse_port_line(line.text, line.number, as_reported));
  };
  read_text_file(file, FileCode::kReadPortFile, progress, accept, take);
  progress.update(shown);
}

}  // namespace kestrine
