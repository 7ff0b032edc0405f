#include "ports/port_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/fault.h"
#include "base/text_file.h"
#include "base/text_input.h"
#include "base/worker.h"

namespace kestrine {
namespace {

// Of the last section only this many characters at its end are looked at.
constexpr std::size_t kLastSectionWindow = 24;
// Of a quantity token its last six characters count (a mark and five digits),
// of a percentage token its last four (three characters and the '%').
constexpr std::size_t kQuantityChars = 6;
constexpr std::size_t kPercentageChars = 4;

// A port at this percentage or more holds its whole capacity.
constexpr std::uint32_t kFullPercentage = 100;
// Estimates are rounded down to whole hundreds and held in 16 bits.
constexpr std::uint32_t kCapacityStep = 100;
constexpr std::uint16_t kLargestCapacity = std::numeric_limits<std::uint16_t>::max();

struct ProductReading {
  bool bought = false;
  std::uint16_t capacity = 0;
};

// What a section holds, found from its end backwards: the percentage token, the
// quantity token before it, and whether a mark token stands before that (of
// which only whether it is a lone "-" matters).
struct SectionTokens {
  std::string_view percentage;
  std::string_view quantity;
  bool has_mark = false;
  bool dash_mark = false;
};

SectionTokens tokens_from_end(std::string_view section) {
  std::size_t end = section.size();
  const auto skip_spaces = [&] {
    while (end > 0 && section[end - 1] == ' ') --end;
  };
  // The token that ends at `end`, which then moves to its start.
  const auto token_before = [&] {
    std::size_t start = end;
    while (start > 0 && section[start - 1] != ' ') --start;
    const std::string_view token(section.data() + start, end - start);
    end = start;
    return token;
  };
  SectionTokens found;
  skip_spaces();
  found.percentage = token_before();
  skip_spaces();
  found.quantity = token_before();
  skip_spaces();
  found.has_mark = end > 0;
  found.dash_mark = end > 0 && section[end - 1] == '-' && (end == 1 || section[end - 2] == ' ');
  return found;
}

std::string_view last_chars(std::string_view text, std::size_t n) {
  return text.size() > n ? text.substr(text.size() - n) : text;
}

// The last six characters of the quantity token, less the first of them when
// they hold a '-' (which marks the product bought). "0" reads as 0; other text
// that reads as 0 is no quantity.
std::uint16_t read_quantity(std::string_view token, bool& bought, std::uint64_t line_number) {
  std::string_view text = last_chars(token, kQuantityChars);
  if (text.find('-') != std::string_view::npos) {
    bought = true;
    text.remove_prefix(1);
  }
  const std::uint16_t quantity = read_uint16(text);
  if (quantity == 0 && text != "0") {
    report_port_data_error(text, line_number, PortDataCode::kNotNumber);
  }
  return quantity;
}

// The up to three characters before the percentage token's last (its '%'). "0"
// reads as 1; other text that reads as no positive number is no percentage.
double read_percentage(std::string_view token, std::uint64_t line_number) {
  std::string_view text = last_chars(token, kPercentageChars);
  text.remove_suffix(1);
  if (text == "0") return 1.0;
  const double percentage = read_decimal(text);
  if (!(percentage > 0.0)) report_port_data_error(text, line_number, PortDataCode::kNotNumber);
  return percentage;
}

// Reads the digits that end just before p, at most `most` of them, moving p to
// the first; their value, and how many there were in `count`.
std::uint32_t read_digits_backwards(const char*& p, const char* begin, int most, int& count) {
  std::uint32_t value = 0;
  std::uint32_t place = 1;
  for (count = 0; count < most && p != begin && is_digit(p[-1]); ++count) {
    --p;
    value += static_cast<std::uint32_t>(*p - '0') * place;
    place *= 10;
  }
  return value;
}

// A percentage's characters that count, read as the general reading reads
// them when they are a plain decimal number: whole, or with a fraction. False
// for any other text, and for a percentage that is not above 0 (the general
// reading then reports it).
struct PlainPercentage {
  std::uint32_t whole = 0;  // 0 when it has a fraction
  double with_fraction = 0;
};
bool read_plain_percentage(std::string_view text, PlainPercentage& percentage) {
  if (text == "0") {  // "0" reads as 1
    percentage.whole = 1;
    return true;
  }
  const std::optional<PlainDecimal> number = read_plain_decimal(text);
  if (!number || number->negative || number->digits == 0) return false;
  if (number->fraction == 0) {
    percentage.whole = static_cast<std::uint32_t>(number->digits);
  } else {
    percentage.with_fraction = number->value();
  }
  return true;
}

// Sections are read here in one pass from their end, their tokens as the
// general reading finds them: most quantities are one to five digits, after a
// '-' when the product is bought, and most percentages one to three digits and
// their '%'; other tokens are read by the general rules (the last six
// characters of a quantity, the last three before a percentage's '%'), for a
// percentage only when it is a plain number. Anything else, and every fault,
// (false) is left to the general reading, which also reports what is wrong.
bool read_plain_product(std::string_view section, bool token_before_quantity_required,
                        bool as_reported, ProductReading& product) {
  const char* const begin = section.data();
  const char* p = begin + section.size();
  const auto skip_spaces = [&] {
    while (p != begin && p[-1] == ' ') --p;
  };
  const auto token_start = [&](const char* end) {
    while (p != begin && p[-1] != ' ') --p;
    return std::string_view(p, static_cast<std::size_t>(end - p));
  };
  skip_spaces();
  if (p == begin || p[-1] != '%') return false;
  --p;
  const char* const percentage_end = p;  // at its '%'
  int count = 0;
  PlainPercentage percentage;
  percentage.whole = read_digits_backwards(p, begin, 3, count);
  if (count > 0 && p != begin && p[-1] == ' ') {
    if (percentage.whole == 0) {
      if (count > 1) return false;  // "00" is no percentage
      percentage.whole = 1;         // "0" reads as 1
    }
  } else {
    p = percentage_end;
    const std::string_view token = token_start(percentage_end);
    percentage = PlainPercentage{};
    if (!read_plain_percentage(last_chars(token, kPercentageChars - 1), percentage)) return false;
  }

  skip_spaces();
  const char* const quantity_end = p;
  bool quantity_dash = false;
  auto quantity = static_cast<std::uint16_t>(read_digits_backwards(p, begin, 5, count));
  if (count > 0 &&
      (p == begin || p[-1] == ' ' || (p[-1] == '-' && (p - 1 == begin || p[-2] == ' ')))) {
    // Other digits that read as 0 ("00") are no quantity.
    if (quantity == 0 && count > 1) return false;
    quantity_dash = p != begin && p[-1] == '-';
    if (quantity_dash) --p;
  } else {
    p = quantity_end;
    std::string_view text = last_chars(token_start(quantity_end), kQuantityChars);
    if (text.empty()) return false;
    if (text.find('-') != std::string_view::npos) {
      quantity_dash = true;
      text.remove_prefix(1);
    }
    quantity = read_uint16(text);
    if (quantity == 0 && text != "0") return false;
  }
  // Of the mark token before the quantity, only whether it is a lone "-" counts.
  skip_spaces();
  if (token_before_quantity_required && p == begin) return false;
  const bool dash_mark = p != begin && p[-1] == '-' && (p - 1 == begin || p[-2] == ' ');
  product.bought = dash_mark || quantity_dash;
  if (as_reported) {
    product.capacity = quantity;
  } else if (percentage.whole != 0) {
    product.capacity = estimate_capacity(quantity, percentage.whole);
  } else {
    product.capacity = estimate_capacity(quantity, percentage.with_fraction);
  }
  return true;
}

ProductReading read_product(std::string_view section, bool token_before_quantity_required,
                            std::string_view line, std::uint64_t line_number, bool as_reported) {
  if (ProductReading plain;
      read_plain_product(section, token_before_quantity_required, as_reported, plain)) {
    return plain;
  }
  const SectionTokens tokens = tokens_from_end(section);
  if (tokens.quantity.empty() || (token_before_quantity_required && !tokens.has_mark)) {
    report_port_data_error(line, line_number, PortDataCode::kMissingPart);
  }
  ProductReading product;
  product.bought = tokens.dash_mark;
  const std::uint16_t quantity = read_quantity(tokens.quantity, product.bought, line_number);
  const double percentage = read_percentage(tokens.percentage, line_number);
  product.capacity = as_reported ? quantity : estimate_capacity(quantity, percentage);
  return product;
}

// Which lines of the port file are ports: those whose first token reads as a
// sector number, which must rise strictly from line to line and stay within the
// table. Another first token that reads as 0 marks a heading or a rule.
class PortLineSectors {
 public:
  // `previous`: the sector of the port line before, for a part read on its own.
  explicit PortLineSectors(std::uint16_t n_sectors, std::uint16_t previous = 0)
      : n_sectors_(n_sectors), previous_(previous) {}

  // The line's sector, or 0 for a line of no port.
  std::uint16_t accept(const TextLine& line) {
    std::string_view rest = line.rest;
    const auto [token, s] = take_number_token(rest);
    if (token.empty()) return 0;
    had_token_ = true;
    shown_ = s;
    if (s == 0) return 0;
    if (s > n_sectors_) {
      report_sector_data_error(token, line.number, SectorDataCode::kExceedsSectorCount, n_sectors_);
    }
    if (s <= previous_) {
      report_sector_data_error(token, line.number, SectorDataCode::kDuplicate, n_sectors_);
    }
    previous_ = s;
    return s;
  }
  // What the phase shows at its end: the first number of the last line that had a token.
  std::uint16_t shown() const { return shown_; }
  bool had_token() const { return had_token_; }

 private:
  std::uint16_t n_sectors_;
  std::uint16_t previous_ = 0;
  std::uint16_t shown_ = 0;
  bool had_token_ = false;
};

}  // namespace

std::uint16_t estimate_capacity(std::uint16_t quantity, double percentage) {
  if (percentage >= kFullPercentage) return quantity;
  const double estimate = quantity / percentage * double{kFullPercentage};
  if (estimate > kLargestCapacity) return kLargestCapacity;
  return static_cast<std::uint16_t>(std::trunc(estimate / double{kCapacityStep}) *
                                    double{kCapacityStep});
}

std::uint16_t estimate_capacity(std::uint16_t quantity, std::uint32_t whole_percentage) {
  if (whole_percentage >= kFullPercentage) return quantity;
  // quantity / percentage * 100 above the largest capacity, compared exactly.
  if (std::uint32_t{quantity} * kFullPercentage >
      std::uint32_t{kLargestCapacity} * whole_percentage)
    return kLargestCapacity;
  // Whole hundreds: quantity / percentage * 100 / 100, rounded down, is
  // quantity / percentage rounded down.
  return static_cast<std::uint16_t>(quantity / whole_percentage * kCapacityStep);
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
  PortLineSectors sectors(table.size());
  const auto accept = [&sectors](const TextLine& line) { return sectors.accept(line); };
  const auto take = [&](const TextLine& line, std::uint16_t s) {
    table.sector(s).set_port(parse_port_line(line.text, line.number, as_reported));
  };
  read_text_file(file, FileCode::kPortFileReadFailed, progress, accept, take);
  progress.update(sectors.shown());
}

PortFileReadAhead::PortFileReadAhead(std::istream& file, std::uint16_t n_sectors, bool as_reported,
                                     OpenAgain open_again, std::vector<std::uint64_t> split_from)
    : file_(file),
      n_sectors_(n_sectors),
      as_reported_(as_reported),
      open_again_(std::move(open_again)),
      split_from_(std::move(split_from)),
      worker_([this] { read(); }) {}

PortFileReadAhead::~PortFileReadAhead() { stop_.store(true, std::memory_order_relaxed); }

std::vector<PortFileReadAhead::PartStart> PortFileReadAhead::open_parts() {
  std::vector<PartStart> parts;
  if (!open_again_) return parts;
  try {
    std::unique_ptr<std::istream> in = open_again_();
    if (!in || !in->seekg(0, std::ios::end)) return parts;
    const std::streamoff size = in->tellg();
    if (size <= 0) return parts;
    const auto length = static_cast<std::uint64_t>(size);
    std::vector<std::uint64_t> split_from = split_from_;
    if (split_from.empty()) {
      // Parts beyond the processors would only take turns with the sector
      // phases, which run meanwhile.
      const unsigned available = processors();
      const std::uint64_t most =
          available == 0 ? kMostParts : std::clamp<std::uint64_t>(available / 2, 1, kMostParts);
      const std::uint64_t n_parts = std::min<std::uint64_t>(length / kPartSize, most);
      for (std::uint64_t i = 1; i < n_parts; ++i) split_from.push_back(length * i / n_parts);
    }
    for (const std::uint64_t at : split_from) {
      if (!in) in = open_again_();
      if (!in || at >= length) break;
      const std::optional<std::uint64_t> start = line_start_after(*in, at);
      if (start && *start < length && (parts.empty() || *start > parts.back().start)) {
        parts.push_back(PartStart{std::move(in), *start});
      }
    }
  } catch (...) {
    // What was found so far holds; the rest is read by the parts before.
  }
  return parts;
}

void PortFileReadAhead::read_part(std::istream& in, TextPart text, Part& part) {
  try {
    LineReader reader(in, {}, text);
    PortLineSectors sectors(n_sectors_);
    TextLine line;
    part.ports.reserve(n_sectors_);  // sectors rise: at most one port each
    read_text_lines(reader, FileCode::kPortFileReadFailed, stop_, line,
                    [&](const TextLine& current) {
                      try {
                        const std::uint16_t s = sectors.accept(current);
                        if (s == 0) return;
                        part.ports.push_back(
                            Port{s, parse_port_line(current.text, current.number, as_reported_)});
                      } catch (...) {
                        part.fault_line = KeptLine{std::string(current.text), current.number};
                        throw;
                      }
                      if (part.first_port.number == 0)
                        part.first_port = KeptLine{std::string(current.text), current.number};
                    });
    part.lines = line.number;
    part.had_token = sectors.had_token();
    part.shown = sectors.shown();
  } catch (...) {
    part.fault = std::current_exception();
  }
}

void PortFileReadAhead::read() {
  // Where no thread could be started the work comes here at once, before the
  // sector phase: the port phase then reads the file itself.
  read_inline_ = std::this_thread::get_id() == starter_;
  if (!read_inline_) {
    try {
      read_parts();
    } catch (...) {
      // Only a lack of memory before the parts' readings start comes here.
      setup_fault_ = std::current_exception();
    }
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ended_.notify_one();
}

void PortFileReadAhead::read_parts() {
  std::vector<PartStart> starts = open_parts();
  parts_.resize(starts.size() + 1);
  // Each part but the last ends where the next starts; each but the first
  // starts after a line feed.
  const auto text_of = [&starts](std::size_t i) {
    TextPart text;
    text.after_feed = i > 0;
    if (i < starts.size()) text.length = starts[i].start - (i == 0 ? 0 : starts[i - 1].start);
    return text;
  };
  std::vector<std::unique_ptr<Worker>> workers;
  for (std::size_t i = 1; i <= starts.size(); ++i) {
    workers.push_back(std::make_unique<Worker>(
        [&, i] { read_part(*starts[i - 1].stream, text_of(i), parts_[i]); }));
  }
  read_part(file_, text_of(0), parts_[0]);
  for (const std::unique_ptr<Worker>& worker : workers) worker->wait();
}

void PortFileReadAhead::read_again(const KeptLine& kept, std::uint64_t lines_before,
                                   std::uint16_t previous, unsigned& since_update,
                                   ProgressCounter& progress) const {
  PortLineSectors sectors(n_sectors_, previous);
  const TextLine line{kept.text, lines_before + kept.number, kept.text};
  const std::uint16_t s = sectors.accept(line);
  if (s == 0) return;
  if (++since_update == kProgressStep) {
    since_update = 0;
    progress.update(s);
  }
  parse_port_line(line.text, line.number, as_reported_);
}

void PortFileReadAhead::apply(SectorTable& table, ProgressCounter& progress) {
  // Ctrl-C is looked at while waiting, and about as often as read_port_file
  // looks at it (after each read of 64 KiB) while the ports go into the table.
  constexpr std::size_t kPortsBetweenChecks = 1024;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_interruptibly(lock, ended_, [this] { return done_; });
  }
  worker_.wait();
  check_interrupt();
  if (read_inline_) {
    read_port_file(file_, table, as_reported_, progress);
    return;
  }
  if (setup_fault_) std::rethrow_exception(setup_fault_);
  // The parts in file order, as one reading: its faults are those of the
  // lines read again here, at their numbers in the whole file.
  unsigned since_update = 0;
  std::size_t since_check = 0;
  std::uint16_t previous = 0;
  std::uint64_t lines_before = 0;
  std::uint16_t shown = 0;
  for (const Part& part : parts_) {
    if (!part.ports.empty() && part.ports.front().sector <= previous) {
      read_again(part.first_port, lines_before, previous, since_update, progress);
    }
    for (const Port& port : part.ports) {
      if (++since_update == kProgressStep) {
        since_update = 0;
        progress.update(port.sector);
      }
      table.sector(port.sector).set_port(port.record);
      if (++since_check == kPortsBetweenChecks) {
        since_check = 0;
        check_interrupt();
      }
    }
    if (!part.ports.empty()) previous = part.ports.back().sector;
    if (part.fault) {
      if (part.fault_line.number != 0) {
        read_again(part.fault_line, lines_before, previous, since_update, progress);
      }
      std::rethrow_exception(part.fault);
    }
    if (part.had_token) shown = part.shown;
    lines_before += part.lines;
  }
  progress.update(shown);
}

PortFileReading::PortFileReading(std::unique_ptr<platform::InputFile> file, std::uint16_t n_sectors,
                                 bool as_reported)
    : file_(std::move(file)), as_reported_(as_reported) {
  if (!file_->regular() || file_->size() < kReadAheadFrom || processors() < 2) return;
  ahead_.emplace(stream_, n_sectors, as_reported,
                 [file = file_.get()]() -> std::unique_ptr<std::istream> {
                   return std::make_unique<InputStream>(*file);
                 });
}

void PortFileReading::read(SectorTable& table, ProgressCounter& progress) {
  if (ahead_) {
    ahead_->apply(table, progress);
  } else {
    read_port_file(stream_, table, as_reported_, progress);
  }
  ahead_.reset();
  file_.reset();
}

}  // namespace kestrine
