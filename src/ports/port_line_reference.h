// The port line reading as it was before it was made lean: tokens found
// backwards in substrings of each section, the class found by comparing letter
// strings. Kept unchanged as the reference that parse_port_line must agree with
// on every input (the unit tests and a fuzz target check it); only the number
// readings and the capacity estimate are shared. Not part of the program.
#ifndef KESTRINE_PORTS_PORT_LINE_REFERENCE_H_
#define KESTRINE_PORTS_PORT_LINE_REFERENCE_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/text_input.h"
#include "ports/port_reader.h"
#include "universe/sector_table.h"

namespace kestrine::reference {

// Counted from the end of the line, so a longer last section loses its beginning, even in the
// middle of a token.
inline constexpr std::size_t kLastSectionWindow = 24;
inline constexpr std::size_t kQuantityChars = 6;
inline constexpr std::size_t kPercentageChars = 4;

// The index is the class number. Entry 0 matches no letters, since the search starts at 1.
inline constexpr std::array<std::string_view, 9> kClassLetters = {"???", "BBS", "BSB", "SBB", "SSB",
                                                                  "SBS", "BSS", "SSS", "BBB"};

// Letters stand in the order Fuel Ore, Organics, Equipment: bought, sold, bought gives "BSB",
// class 2. The eight combinations have one entry each.
inline std::uint8_t class_of(bool fuel_ore_bought, bool organics_bought, bool equipment_bought) {
  const char letters[3] = {fuel_ore_bought ? 'B' : 'S', organics_bought ? 'B' : 'S',
                           equipment_bought ? 'B' : 'S'};
  for (std::uint8_t c = 1; c <= PortClass::kLast; ++c) {
    if (std::equal(letters, letters + 3, kClassLetters[c].begin())) return c;
  }
  return PortClass::kNone;
}

struct ProductReading {
  bool bought = false;
  std::uint16_t capacity = 0;
};

// Views into the section, filled from its end: count 1 means only the percentage was found, 2 adds
// the quantity, 3 the mark.
struct SectionTokens {
  std::string_view percentage, quantity, mark;
  int count = 0;
};

// "7 - 710 50%" gives "50%", "710" and "-"; the "7" is not looked at. Only spaces separate tokens,
// so a tab stays inside one.
inline SectionTokens tokens_from_end(std::string_view section) {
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

inline std::string_view last_chars(std::string_view text, std::size_t n) {
  return text.size() > n ? text.substr(text.size() - n) : text;
}

// Checks for missing tokens first, then the quantity, then the percentage. This order decides
// which fault a line with several errors gets, so it is part of what the two readings must agree
// on.
inline ProductReading read_product(std::string_view section, bool token_before_quantity_required,
                                   std::string_view line, std::uint64_t line_number,
                                   bool as_reported) {
  const SectionTokens tokens = tokens_from_end(section);
  if (tokens.count < 2 || (token_before_quantity_required && tokens.count < 3)) {
    report_port_data_error(line, line_number, PortDataCode::kMissingPart);
  }
  ProductReading product;
  product.bought = tokens.count == 3 && tokens.mark == "-";

  std::string_view quantity_text = last_chars(tokens.quantity, kQuantityChars);
  // A '-' anywhere in these characters marks the product bought, but the character removed is the
  // first: "-710" leaves "710", while "7-10" leaves "-10" for the number reading.
  if (quantity_text.find('-') != std::string_view::npos) {
    product.bought = true;
    quantity_text.remove_prefix(1);
  }
  std::uint16_t quantity = 0;
  // "0" is let through by its text, because a result of 0 otherwise stands for text that is no
  // quantity, such as "00".
  if (quantity_text != "0") {
    quantity = read_uint16(quantity_text);
    if (quantity == 0) report_port_data_error(quantity_text, line_number, PortDataCode::kNotNumber);
  }

  std::string_view percentage_text = last_chars(tokens.percentage, kPercentageChars);
  percentage_text.remove_suffix(1);  // the '%'
  // Stays 1 for "0", which keeps the division in the estimate possible: quantity 10 at "0" gives
  // 1000.
  double percentage = 1.0;
  if (percentage_text != "0") {
    percentage = read_decimal(percentage_text);
    // Written as a negation so that a NaN would be refused too.
    if (!(percentage > 0.0))
      report_port_data_error(percentage_text, line_number, PortDataCode::kNotNumber);
  }

  // Quantity 710 at 50 percent is estimated as 1420, rounded down to 1400; as reported it stays
  // 710. The percentage has been checked in both cases.
  product.capacity = as_reported ? quantity : estimate_capacity(quantity, percentage);
  return product;
}

inline PortRecord parse_port_line(std::string_view line, std::uint64_t line_number,
                                  bool as_reported) {
  const std::size_t first = line.find('%');
  if (first == std::string_view::npos)
    report_port_data_error(line, line_number, PortDataCode::kMissingPart);
  const std::size_t second = line.find('%', first + 1);
  if (second == std::string_view::npos)
    report_port_data_error(line, line_number, PortDataCode::kMissingPart);

  // The first two sections each end with their '%', so the percentage is their last token.
  const std::string_view fuel_ore_section = line.substr(0, first + 1);
  const std::string_view organics_section = line.substr(first + 1, second - first);
  const std::string_view equipment_section =
      last_chars(line.substr(second + 1), kLastSectionWindow);

  // Sections are read from left to right and the first fault ends the line. Only this one needs a
  // token before the quantity: "710 50%" alone is refused here but would do for Organics.
  const ProductReading fuel_ore =
      read_product(fuel_ore_section, true, line, line_number, as_reported);
  const ProductReading organics =
      read_product(organics_section, false, line, line_number, as_reported);
  const ProductReading equipment =
      read_product(equipment_section, false, line, line_number, as_reported);

  return PortRecord{class_of(fuel_ore.bought, organics.bought, equipment.bought), fuel_ore.capacity,
                    organics.capacity, equipment.capacity};
}

// A record, or the status and text of the fault that ended the reading: what
// the two readings of a line are compared by.
struct Outcome {
  // Empty after a fault; status and text then tell two outcomes apart.
  std::optional<PortRecord> port;
  int status = 0;
  std::string text;

  bool operator==(const Outcome&) const = default;
};

// Takes a call without arguments, so either reading can be wrapped in a lambda. Exceptions other
// than Fault pass through to the caller.
template <typename Parse>
Outcome outcome_of(Parse parse) {
  Outcome outcome;
  try {
    outcome.port = parse();
  } catch (const Fault& fault) {
    outcome.status = fault.status();
    outcome.text = fault.text();
  }
  return outcome;
}

}  // namespace kestrine::reference

#endif  // KESTRINE_PORTS_PORT_LINE_REFERENCE_H_
