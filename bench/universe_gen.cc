// universe_gen: writes a synthetic universe (sectors.txt and ports.txt) for
// the benchmark.
//
//   universe_gen --sectors N --seed S --out-dir DIR [--worst-case | --varied]
//                [--port-share PCT] [--one-way-share PCT]
//
// Normal mode: every sector gets a line with 1 to 6 warps to random sectors.
// Most warps are two-way (the neighbour's line lists the sector back, as long
// as that line has room); about --one-way-share percent of them (default 10)
// are one-way. --port-share percent of the sectors (default 60)
// get a port of a random class.
//
// Worst case: a ring in which sector s has warps to s+1, s-1, s+2, s-2, s+3
// and s-3 (around the ring), so every sector has six warps and each of them
// has its counterpart; every sector has a port and every port buys
// Equipment, so "xxB_xxB" pairs every two neighbours: 3 N pairs. N defaults
// to 65535 in this mode.
//
// Varied: the universe of normal mode (one-way share 30 unless given), written
// in every spelling the two formats accept, so that the general readings do
// most of the work: the sector lines in shuffled order, with signs, leading
// zeros, long tokens, letters after the digits, runs of blanks and now and then
// CR LF line ends; the port lines with signs, leading zeros, marks apart from or
// joined to the quantity, runs of blanks inside the sections, tabs inside
// tokens, and percentages above 100, with decimals or with a sign.
//
// The output depends only on the arguments: the random numbers come from our
// own splitmix64, not from the standard library's distributions, whose
// results differ between library implementations.
//
// A summary goes to standard output, with the number of pairs that the
// universe holds for the pair type the benchmark runs it with (xBS_xSB in
// normal mode, xxB_xxB in the worst case, minimum capacity 0).

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kMaxWarps = 6;
constexpr std::uint32_t kMaxSectors = 65535;

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // A number in [0, bound); the modulo bias is far below anything that
  // matters here, and the result is the same on every platform.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

  // True with the given chance in percent.
  bool chance(std::uint32_t percent) { return below(100) < percent; }
  // True with the given chance in units of 1/10000.
  bool chance_in_10000(std::uint32_t parts) { return below(10000) < parts; }

 private:
  std::uint64_t state_;
};

// Port classes by their letters for Fuel Ore, Organics, Equipment.
constexpr std::array<const char*, 8> kClassLetters = {"BBS", "BSB", "SBB", "SSB",
                                                      "SBS", "BSS", "SSS", "BBB"};
constexpr std::array<int, 4> kEquipmentBuyers = {1, 2, 3, 7};  // BSB, SBB, SSB, BBB

struct Port {
  int class_index = -1;  // into kClassLetters; -1 for no port
  std::array<std::uint32_t, 3> quantity{};
  std::array<std::uint32_t, 3> percent{};
  std::array<bool, 3> joined_mark{};  // "-1200" rather than "- 1200"
};

struct Sector {
  std::array<std::uint16_t, kMaxWarps> warp{};
  int count = 0;

  bool lists(std::uint32_t n) const {
    return std::find(warp.begin(), warp.begin() + count, n) != warp.begin() + count;
  }
  void add(std::uint32_t n) {
    warp[static_cast<std::size_t>(count++)] = static_cast<std::uint16_t>(n);
  }
};

struct Settings {
  std::uint32_t sectors = 0;
  std::uint64_t seed = 1;
  std::filesystem::path out_dir;
  bool worst_case = false;
  bool varied = false;
  std::uint32_t port_share = 60;
  std::uint32_t one_way_share = 10;
};

void usage(std::FILE* to) {
  std::fputs(
      "usage: universe_gen --sectors N --seed S --out-dir DIR [--worst-case | --varied]\n"
      "                    [--port-share PCT] [--one-way-share PCT]\n"
      "  --sectors N          number of sectors, 1 to 65535 (worst case: default 65535, at least "
      "7)\n"
      "  --seed S             seed of the random numbers (default 1)\n"
      "  --out-dir DIR        directory for sectors.txt and ports.txt (created if missing)\n"
      "  --worst-case         six two-way warps and an Equipment-buying port in every sector\n"
      "  --varied             normal mode written in every spelling the formats accept\n"
      "  --port-share PCT     percent of sectors with a port in normal mode (default 60)\n"
      "  --one-way-share PCT  percent of warps that are one-way in normal mode (default 10,\n"
      "                       varied 30)\n",
      to);
}

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Settings> parse_arguments(int argc, char** argv) {
  Settings settings;
  bool sectors_given = false;
  bool one_way_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "universe_gen: %s needs a value\n", argv[i]);
        return std::nullopt;
      }
      return std::string_view(argv[++i]);
    };
    auto bad = [&](std::string_view text) {
      std::fprintf(stderr, "universe_gen: bad value for %.*s: %.*s\n", static_cast<int>(arg.size()),
                   arg.data(), static_cast<int>(text.size()), text.data());
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      std::exit(0);
    } else if (arg == "--worst-case") {
      settings.worst_case = true;
    } else if (arg == "--varied") {
      settings.varied = true;
    } else if (arg == "--sectors") {
      auto text = value();
      if (!text) return std::nullopt;
      auto n = parse_number<std::uint32_t>(*text);
      if (!n || *n < 1 || *n > kMaxSectors) return bad(*text);
      settings.sectors = *n;
      sectors_given = true;
    } else if (arg == "--seed") {
      auto text = value();
      if (!text) return std::nullopt;
      auto s = parse_number<std::uint64_t>(*text);
      if (!s) return bad(*text);
      settings.seed = *s;
    } else if (arg == "--out-dir") {
      auto text = value();
      if (!text) return std::nullopt;
      if (text->empty()) return bad(*text);
      settings.out_dir = std::filesystem::path(std::string(*text));
    } else if (arg == "--port-share" || arg == "--one-way-share") {
      auto text = value();
      if (!text) return std::nullopt;
      auto p = parse_number<std::uint32_t>(*text);
      if (!p || *p > 100) return bad(*text);
      (arg == "--port-share" ? settings.port_share : settings.one_way_share) = *p;
      if (arg == "--one-way-share") one_way_given = true;
    } else {
      std::fprintf(stderr, "universe_gen: unknown argument %s\n", argv[i]);
      usage(stderr);
      return std::nullopt;
    }
  }
  if (settings.worst_case && settings.varied) {
    std::fputs("universe_gen: --worst-case and --varied exclude each other\n", stderr);
    return std::nullopt;
  }
  if (settings.varied && !one_way_given) settings.one_way_share = 30;
  if (settings.out_dir.empty()) {
    std::fputs("universe_gen: --out-dir is required\n", stderr);
    usage(stderr);
    return std::nullopt;
  }
  if (!sectors_given) {
    if (!settings.worst_case) {
      std::fputs("universe_gen: --sectors is required\n", stderr);
      usage(stderr);
      return std::nullopt;
    }
    settings.sectors = kMaxSectors;
  }
  if (settings.worst_case && settings.sectors < 2 * 3 + 1) {
    std::fputs("universe_gen: the worst case needs at least 7 sectors\n", stderr);
    return std::nullopt;
  }
  return settings;
}

// Sector numbers run from 1; index 0 of the vectors is unused.
void make_ring(std::uint32_t n, std::vector<Sector>& sectors) {
  for (std::uint32_t s = 1; s <= n; ++s) {
    for (std::uint32_t step = 1; step <= 3; ++step) {
      sectors[s].add((s - 1 + step) % n + 1);
      sectors[s].add((s - 1 + n - step) % n + 1);
    }
  }
}

void make_random_warps(const Settings& settings, SplitMix64& rng, std::vector<Sector>& sectors) {
  const std::uint32_t n = settings.sectors;
  // A two-way draw gives two warps and a one-way draw one, so a share w of
  // one-way warps needs one-way draws with the chance 2w / (1 + w).
  const std::uint32_t w = settings.one_way_share;
  const std::uint32_t one_way_draw = w == 0 ? 0 : 2 * w * 10000 / (100 + w);
  for (std::uint32_t s = 1; s <= n; ++s) {
    Sector& here = sectors[s];
    const int wanted = 1 + static_cast<int>(rng.below(kMaxWarps));
    // Give up after a bounded number of draws: in a tiny universe there may
    // not be enough distinct neighbours with room.
    for (int draws = 0; here.count < wanted && draws < 64; ++draws) {
      const std::uint32_t to = 1 + rng.below(n);
      if (to == s || here.lists(to)) continue;
      Sector& there = sectors[to];
      // A sector that already lists s one-way keeps that warp one-way.
      if (there.lists(s)) continue;
      if (rng.chance_in_10000(one_way_draw)) {
        here.add(to);
      } else if (there.count < kMaxWarps) {
        here.add(to);
        there.add(s);
      }
    }
    if (here.count == 0) here.add(n == 1 ? 1 : s % n + 1);  // every line names a warp
  }
  for (std::uint32_t s = 1; s <= n; ++s) {
    std::sort(sectors[s].warp.begin(), sectors[s].warp.begin() + sectors[s].count);
  }
}

Port random_port(SplitMix64& rng, int class_index) {
  Port port;
  port.class_index = class_index;
  for (std::size_t p = 0; p < 3; ++p) {
    // A capacity, a fill level and the stock that follows from them; now and
    // then an empty product at "0%", as a real chart has them.
    const std::uint32_t capacity = 100 + rng.below(32000);
    const std::uint32_t percent = rng.chance(3) ? 0 : 1 + rng.below(100);
    port.percent[p] = percent;
    port.quantity[p] = capacity * percent / 100;
    port.joined_mark[p] = rng.chance(50);
  }
  return port;
}

void append_number(std::string& out, std::uint32_t value, int width) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  const int length = static_cast<int>(end - digits);
  if (length < width) out.append(static_cast<std::size_t>(width - length), ' ');
  out.append(digits, end);
}

// One port line in the chart's layout, for example
//   "  123 - 1200  30% - 2500 100%   800  25%"
//   "  124   100   0%  1520  76% -3000 100%"
void append_port_line(std::string& out, std::uint32_t sector, const Port& port) {
  const char* letters = kClassLetters[static_cast<std::size_t>(port.class_index)];
  append_number(out, sector, 5);
  for (std::size_t p = 0; p < 3; ++p) {
    const bool bought = letters[p] == 'B';
    if (bought && !port.joined_mark[p]) {
      out += " -";
      append_number(out, port.quantity[p], 5);
    } else {
      std::string quantity = bought ? "-" : "";
      append_number(quantity, port.quantity[p], 0);
      out += ' ';
      if (quantity.size() < 5) out.append(5 - quantity.size(), ' ');
      out += quantity;
    }
    out += ' ';
    append_number(out, port.percent[p], 3);
    out += '%';
  }
  out += '\n';
}

// --- Varied spellings ---------------------------------------------------------

std::string digits_of(std::uint32_t value) {
  std::string text;
  append_number(text, value, 0);
  return text;
}

// The texts one after the other (built by appends: GCC 12 warns falsely on
// a literal added to a string).
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

void append_blanks(std::string& out, SplitMix64& rng, std::uint32_t most) {
  out.append(1 + rng.below(most), ' ');
}

// A sector number in one of the spellings that read as it: with a sign, leading
// zeros, a tab before it, letters after it, or as a number whose low 16 bits
// are it (a larger one, or a negative one).
std::string varied_sector_number(std::uint32_t n, SplitMix64& rng) {
  switch (rng.below(10)) {
    case 0: return joined({"+", digits_of(n)});
    case 1: return joined({std::string(1 + rng.below(6), '0'), digits_of(n)});
    case 2: return joined({"\t", digits_of(n)});
    case 3: return joined({digits_of(n), rng.chance(50) ? "abc" : "x"});
    case 4: return digits_of(n + 65536 * (1 + rng.below(1000)));
    case 5: return joined({"-", digits_of(65536 - n)});
    default: return digits_of(n);
  }
}

// One sector line: runs of blanks, blanks before and after, now and then a
// CR LF line end.
void append_varied_sector_line(std::string& out, std::uint32_t s, const Sector& sector,
                               SplitMix64& rng) {
  if (rng.chance(20)) append_blanks(out, rng, 3);
  out += varied_sector_number(s, rng);
  for (int i = 0; i < sector.count; ++i) {
    append_blanks(out, rng, 3);
    out += varied_sector_number(sector.warp[static_cast<std::size_t>(i)], rng);
  }
  if (rng.chance(20)) append_blanks(out, rng, 3);
  out += rng.chance(12) ? "\r\n" : "\n";
}

// A quantity token's text without a joined mark. Of a token its last six
// characters count, so a long one keeps its value in them; only "0" is 0.
std::string varied_quantity(std::uint32_t q, SplitMix64& rng, bool short_only) {
  if (q == 0) return "0";
  switch (rng.below(short_only ? 4 : 7)) {
    case 0: return q <= 9999 ? joined({"+", digits_of(q)}) : digits_of(q);
    case 1: return q <= 9999 ? joined({"0", digits_of(q)}) : digits_of(q);
    case 2: return q <= 9999 ? joined({"\t", digits_of(q)}) : digits_of(q);
    case 4: {
      const std::string text = digits_of(q);
      return joined({"000", std::string(6 - text.size(), '0'), text});  // nine characters
    }
    case 5: return digits_of(q + 65536);  // the low 16 bits
    case 6: return joined({"xy", std::string(6 - digits_of(q).size(), '0'), digits_of(q)});
    default: return digits_of(q);
  }
}

// A percentage token, '%' included: of it the three characters before the
// '%' count. Now and then one above 100, with a decimal point, a sign or
// leading characters.
std::string varied_percentage(std::uint32_t percent, SplitMix64& rng) {
  if (percent == 0) return "0%";
  switch (rng.below(9)) {
    case 0: return joined({digits_of(101 + rng.below(899)), "%"});
    case 1: return joined({digits_of(rng.below(10)), ".", digits_of(1 + rng.below(9)), "%"});
    case 2: return joined({".", digits_of(1 + rng.below(99)), "%"});
    case 3: return percent <= 99 ? joined({"+", digits_of(percent), "%"}) : "100%";
    case 4:
      return joined(
          {"00", std::string(3 - digits_of(percent).size(), '0'), digits_of(percent), "%"});
    case 5: return percent <= 99 ? joined({digits_of(percent), ".%"}) : "100%";
    default: return joined({digits_of(percent), "%"});
  }
}

// One product's tokens with the blanks before them: the mark apart from the
// quantity or joined to it, runs of blanks between the tokens.
std::string varied_product(bool bought, std::uint32_t q, std::uint32_t percent, SplitMix64& rng,
                           std::uint32_t most_blanks) {
  std::string out;
  append_blanks(out, rng, most_blanks);
  if (bought && rng.chance(50)) {
    out += joined({"-", varied_quantity(q, rng, true)});  // the '-' must stay in the last six
  } else {
    if (bought) {
      out += '-';
      append_blanks(out, rng, most_blanks);
    }
    out += varied_quantity(q, rng, false);
  }
  append_blanks(out, rng, most_blanks);
  out += varied_percentage(percent, rng);
  return out;
}

void append_varied_port_line(std::string& out, std::uint32_t sector, const Port& port,
                             SplitMix64& rng) {
  const char* letters = kClassLetters[static_cast<std::size_t>(port.class_index)];
  if (rng.chance(20)) append_blanks(out, rng, 3);
  out += varied_sector_number(sector, rng);
  for (std::size_t p = 0; p < 3; ++p) {
    const bool bought = letters[p] == 'B';
    std::string product = varied_product(bought, port.quantity[p], port.percent[p], rng, 4);
    // Of the last section only its last 24 characters are looked at: keep the
    // mark and the quantity inside them.
    if (p == 2 && product.size() > 22) {
      product = varied_product(bought, port.quantity[p], port.percent[p], rng, 1);
      if (product.size() > 22) {
        product = joined({bought ? " -" : " ", digits_of(port.quantity[p]), " ",
                          digits_of(port.percent[p]), "%"});
      }
    }
    out += product;
  }
  if (rng.chance(10)) append_blanks(out, rng, 2);
  out += rng.chance(12) ? "\r\n" : "\n";
  // Blank lines and rules between port lines are skipped.
  if (rng.chance(2)) out += rng.chance(50) ? "\n" : "  ------\n";
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  return static_cast<bool>(file);
}

bool buys(int class_index, std::size_t product) {
  return kClassLetters[static_cast<std::size_t>(class_index)][product] == 'B';
}

// Pairs of the type the benchmark uses, with minimum capacity 0: one per
// two-way warp whose ends match in either orientation, counted once.
std::uint64_t expected_pairs(const Settings& settings, const std::vector<Sector>& sectors,
                             const std::vector<Port>& ports) {
  auto primary = [&](int c) {
    return settings.worst_case ? buys(c, 2) : (buys(c, 1) && !buys(c, 2));  // xxB / xBS
  };
  auto partner = [&](int c) {
    return settings.worst_case ? buys(c, 2) : (!buys(c, 1) && buys(c, 2));  // xxB / xSB
  };
  std::uint64_t pairs = 0;
  for (std::uint32_t s = 1; s <= settings.sectors; ++s) {
    const Sector& here = sectors[s];
    for (int i = 0; i < here.count; ++i) {
      const std::uint32_t n = here.warp[static_cast<std::size_t>(i)];
      if (n <= s || !sectors[n].lists(s)) continue;  // each two-way warp once, from its lower end
      const int a = ports[s].class_index;
      const int b = ports[n].class_index;
      if (a < 0 || b < 0) continue;
      if ((primary(a) && partner(b)) || (primary(b) && partner(a))) ++pairs;
    }
  }
  return pairs;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Settings> parsed = parse_arguments(argc, argv);
  if (!parsed) return 2;
  const Settings& settings = *parsed;
  const std::uint32_t n = settings.sectors;

  SplitMix64 rng(settings.seed);
  std::vector<Sector> sectors(n + 1);
  std::vector<Port> ports(n + 1);

  if (settings.worst_case) {
    make_ring(n, sectors);
    for (std::uint32_t s = 1; s <= n; ++s) {
      ports[s] = random_port(rng, kEquipmentBuyers[rng.below(kEquipmentBuyers.size())]);
    }
  } else {
    make_random_warps(settings, rng, sectors);
    for (std::uint32_t s = 1; s <= n; ++s) {
      if (rng.chance(settings.port_share))
        ports[s] = random_port(rng, static_cast<int>(rng.below(8)));
    }
  }

  std::string sector_text;
  sector_text.reserve(static_cast<std::size_t>(n) * 42);
  std::uint64_t warps = 0;
  std::uint64_t one_way = 0;
  for (std::uint32_t s = 1; s <= n; ++s) {
    for (int i = 0; i < sectors[s].count; ++i) {
      const std::uint32_t to = sectors[s].warp[static_cast<std::size_t>(i)];
      ++warps;
      if (!sectors[to].lists(s)) ++one_way;
    }
    if (settings.varied) continue;
    append_number(sector_text, s, 0);
    for (int i = 0; i < sectors[s].count; ++i) {
      sector_text += ' ';
      append_number(sector_text, sectors[s].warp[static_cast<std::size_t>(i)], 0);
    }
    sector_text += '\n';
  }
  if (settings.varied) {
    // The lines in shuffled order (Fisher-Yates on our own random numbers).
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i + 1;
    for (std::uint32_t i = n; i > 1; --i) std::swap(order[i - 1], order[rng.below(i)]);
    for (const std::uint32_t s : order) append_varied_sector_line(sector_text, s, sectors[s], rng);
  }

  std::string port_text;
  port_text.reserve(static_cast<std::size_t>(n) * 42 + 100);
  port_text += "Sector    Fuel Ore    Organics   Equipment\n";
  port_text += "------------------------------------------\n";
  std::uint64_t port_count = 0;
  for (std::uint32_t s = 1; s <= n; ++s) {
    if (ports[s].class_index < 0) continue;
    if (settings.varied) {
      append_varied_port_line(port_text, s, ports[s], rng);
    } else {
      append_port_line(port_text, s, ports[s]);
    }
    ++port_count;
  }

  std::error_code ec;
  std::filesystem::create_directories(settings.out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "universe_gen: cannot create %s: %s\n", settings.out_dir.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  for (const auto& [name, text] :
       {std::pair<const char*, const std::string*>{"sectors.txt", &sector_text},
        std::pair<const char*, const std::string*>{"ports.txt", &port_text}}) {
    const std::filesystem::path path = settings.out_dir / name;
    if (!write_file(path, *text)) {
      std::fprintf(stderr, "universe_gen: cannot write %s: %s\n", path.string().c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  std::printf(
      "universe_gen: %s, %u sectors, seed %llu: %llu warps (%llu one-way), %llu ports; "
      "%llu %s pairs expected\n",
      settings.worst_case ? "worst case"
      : settings.varied   ? "varied"
                          : "normal",
      n, static_cast<unsigned long long>(settings.seed), static_cast<unsigned long long>(warps),
      static_cast<unsigned long long>(one_way), static_cast<unsigned long long>(port_count),
      static_cast<unsigned long long>(expected_pairs(settings, sectors, ports)),
      settings.worst_case ? "xxB_xxB" : "xBS_xSB");
  return 0;
}
