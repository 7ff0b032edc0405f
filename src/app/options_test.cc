/*
 * Checks the parser through its two outcomes, the Options it returns and the Fault it throws.
 * Accepted lists go through parse, which adds the two input files, while refused ones go through
 * refusal, which strips the banner and usage and hands back what follows. Switches that the
 * reduced build lacks are expected to be unknown parameters there, and their tests then return
 * early. The last tests look at the usage text itself and call its reporter directly.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include "app/build.h"
#include "app/usage.h"
#include "base/fault.h"

namespace kestrine {
namespace {

const std::vector<std::string> kFiles = {"/ss.txt", "/rp.txt"};

Options parse(std::vector<std::string> arguments) {
  // Added behind the test's own arguments, so a /s or /r that a test passes is overridden by
  // these.
  arguments.insert(arguments.end(), kFiles.begin(), kFiles.end());
  return parse_command_line(arguments);
}

// The message line that a refusal ends with, or "" when it has none.
std::string refusal(const std::vector<std::string>& arguments) {
  try {
    parse_command_line(arguments);
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.status(), 1);
    const std::string& text = fault.text();
    const std::string head = std::string("\n").append(banner_and_usage());
    EXPECT_EQ(text.substr(0, head.size()), head);
    return text.substr(head.size());
  }
  ADD_FAILURE() << "accepted";
  // Equals none of the expected messages, which are empty or start with a newline, so the caller's
  // comparison fails as well.
  return "?";
}

TEST(CommandLine, Defaults) {
  const Options options = parse({});
  EXPECT_EQ(options.sector_count, 1000);
  EXPECT_EQ(options.min_capacity, 0);
  EXPECT_FALSE(options.as_reported);
  EXPECT_EQ(options.priority_class, 2);
  EXPECT_EQ(options.priority_delta, 0);
  EXPECT_EQ(options.report_file_name, "pairs.lst");
  EXPECT_EQ(options.binary_file_name, "");
  EXPECT_TRUE(options.zap_list.empty());
  // Goes through the whole set, so it also shows that the types other than the default stay off.
  for (std::size_t t = 0; t < kPairTypeCount; ++t) {
    EXPECT_EQ(options.pair_types[t], static_cast<PairType>(t) == PairType::xBS_xSB);
  }
}

TEST(CommandLine, AcceptedValues) {
  // The text behind /a is ignored, pair type names match in either case, and a repeated /z is kept
  // twice, in order.
  Options o = parse({"/n70000", "-C2999", "/a-anything", "/tXBS_XSB", "/tbxs_sxb", "/z5", "/z5",
                     "/z7", "/bbin.dat", "/Oout.lst", "/sfirst.txt"});
  // 70000 - 65536 = 4464: a number too large for 16 bits wraps and is refused only when the result
  // is 0.
  EXPECT_EQ(o.sector_count, 4464);
  EXPECT_EQ(o.min_capacity, 2999);
  EXPECT_TRUE(o.as_reported);
  EXPECT_TRUE(o.selected(PairType::xBS_xSB));
  EXPECT_TRUE(o.selected(PairType::BxS_SxB));
  EXPECT_FALSE(o.selected(PairType::BBS_SSB));
  EXPECT_EQ(o.zap_list, (ZapList{5, 5, 7}));
  EXPECT_EQ(o.binary_file_name, "bin.dat");
  EXPECT_EQ(o.report_file_name, "out.lst");
  EXPECT_EQ(o.sector_file_name, "s.txt");  // the later /s wins

  EXPECT_EQ(parse({"/n50", "/c0"}).sector_count, 50);
  // Reading stops at the first character that is not a digit, and the rest is dropped.
  EXPECT_EQ(parse({"/n12abc"}).sector_count, 12);
  // A file name is kept at its full length, here 400 characters.
  const std::string long_name(400, 'x');
  EXPECT_EQ(parse({"/o" + long_name}).report_file_name, long_name);
  if (!kReducedBuild) {
    Options p = parse({"/p4", "/d31"});
    EXPECT_EQ(p.priority_class, 4);
    EXPECT_EQ(p.priority_delta, 31);
    EXPECT_EQ(parse({"/p1", "/d0"}).priority_delta, 0);
  }
}

TEST(CommandLine, Refusals) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // An empty message means the usage alone, for help and for an input file that is missing or has
  // an empty name. In "/Hxyz", "/x5" the help switch throws before the unknown one is looked at.
  // "/n65536" wraps to 0, yet the message quotes the number as typed. An argument without a slash
  // or dash is cut to two characters, so "sectors.txt" shows as "se".
  const std::vector<Case> cases = {
      {{}, ""},
      {{"/h"}, ""},
      {{"-?"}, ""},
      {{"/Hxyz", "/x5"}, ""},
      {{"/ss.txt"}, ""},
      {{"/s", "/rp.txt"}, ""},
      {{"/txbs"}, "\nInvalid port pair type: xbs\n\n"},
      {{"/n0"}, "\nInvalid number of sectors: 0\n\n"},
      {{"/nabc"}, "\nInvalid number of sectors: abc\n\n"},
      {{"/n65536"}, "\nInvalid number of sectors: 65536\n\n"},
      {{"/c00"}, "\nInvalid capacity number: 00\n\n"},
      {{"/c"}, "\nInvalid capacity number: \n\n"},
      {{"/z0"}, "\nInvalid zap sector: 0\n\n"},
      {{"/x5"}, "\nInvalid parameter: /x\n\n"},
      {{"sectors.txt"}, "\nInvalid parameter: se\n\n"},
      {{"/"}, "\nInvalid parameter: /\n\n"},
      {{""}, "\nInvalid parameter: \n\n"},
      {{"/n0", "/x"}, "\nInvalid number of sectors: 0\n\n"},  // the first refusal counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.arguments), c.message) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, PrioritySwitches) {
  if (kReducedBuild) {
    // The message repeats the switch as typed, so the dash and the capital in "-D0" below survive.
    EXPECT_EQ(refusal({"/p1"}), "\nInvalid parameter: /p\n\n");
    EXPECT_EQ(refusal({"-D0"}), "\nInvalid parameter: -D\n\n");
    return;
  }
  // Adding 2 skips the slash and the letter, leaving the value that the message quotes: "-1" for
  // "/p-1".
  for (const char* bad : {"/p0", "/p5", "/p-1", "/px"}) {
    EXPECT_EQ(refusal({bad}), "\nInvalid priority class: " + std::string(bad + 2) + "\n\n");
  }
  // "/d00" is refused although it is zero, because the parser accepts only the exact text "0".
  for (const char* bad : {"/d32", "/d-1", "/d00", "/d"}) {
    EXPECT_EQ(refusal({bad}), "\nInvalid priority delta: " + std::string(bad + 2) + "\n\n");
  }
}

TEST(CommandLine, ReportFormatAndSectorsToExplain) {
  if (kReducedBuild) {
    EXPECT_EQ(refusal({"/fcsv"}), "\nInvalid parameter: /f\n\n");
    EXPECT_EQ(refusal({"-W5"}), "\nInvalid parameter: -W\n\n");
    return;
  }
  EXPECT_EQ(parse({}).report_format, ReportFormat::Text);
  EXPECT_TRUE(parse({}).explained_sectors.empty());
  // Order and duplicates are kept: 70000 wraps to 4464, "7x" is read as 7 and -1 wraps to 65535.
  const Options o = parse({"/fCsV", "/w7", "-W70000", "/w7x", "/w-1"});
  EXPECT_EQ(o.report_format, ReportFormat::Csv);
  EXPECT_EQ(o.explained_sectors, (std::vector<std::uint16_t>{7, 4464, 7, 65535}));
  EXPECT_EQ(parse({"/fcsv", "-FTEXT"}).report_format, ReportFormat::Text);  // the last one wins
  // The whole value has to match, so trailing text as in "csv2" or a leading blank is refused.
  for (const char* bad : {"/fxml", "/f", "/fcsv2", "/f csv"}) {
    EXPECT_EQ(refusal({bad}), "\nInvalid report format: " + std::string(bad + 2) + "\n\n");
  }
  for (const char* bad : {"/w0", "/w", "/wabc", "/w65536"}) {
    EXPECT_EQ(refusal({bad}), "\nInvalid sector to explain: " + std::string(bad + 2) + "\n\n");
  }
}

TEST(CommandLine, LocationSector) {
  if (kReducedBuild) {
    EXPECT_EQ(refusal({"/l5"}), "\nInvalid parameter: /l\n\n");
    EXPECT_EQ(refusal({"-L5"}), "\nInvalid parameter: -L\n\n");
    return;
  }
  EXPECT_FALSE(parse({}).location_sector);
  // Read as /w reads its sector; the last one counts.
  EXPECT_EQ(parse({"/l7"}).location_sector, 7);
  EXPECT_EQ(parse({"/l7", "-L70000"}).location_sector, 4464);
  // "-l-1" is accepted, as 65535, and then replaced by the later 12.
  EXPECT_EQ(parse({"-l-1", "/l12x"}).location_sector, 12);
  for (const char* bad : {"/l0", "/l", "/labc", "/l65536"}) {
    EXPECT_EQ(refusal({bad}), "\nInvalid location sector: " + std::string(bad + 2) + "\n\n");
  }
  // A refused one is refused even when a good one comes after it.
  EXPECT_EQ(refusal({"/l0", "/l5"}), "\nInvalid location sector: 0\n\n");
}

TEST(Usage, BannerAndLines) {
  const std::string usage = banner_and_usage();
  // Searching backwards from position 0 can match only there, which makes this a test of the
  // prefix.
  EXPECT_EQ(usage.rfind("Corvanth Port Pair Finder v0.07", 0), 0u);
  std::size_t lines = 0;
  for (char c : usage) lines += c == '\n';
  EXPECT_EQ(lines, kReducedBuild ? 31u : 33u);  // the banner and the usage lines
  // Compares two truth values: the line has to be absent in the reduced build and present in the
  // full one.
  EXPECT_EQ(usage.find("/p# - priority class (1 to 4); default=2\n") == std::string::npos,
            kReducedBuild);
  EXPECT_NE(usage.find("\n           xxS_xxS - Rob/Move\n\n           If none are specified"),
            std::string::npos);
  EXPECT_TRUE(usage.ends_with("\nand the results are written to the default of 'pairs.lst'.\n"));
  // The types in the order that other output lists them in too.
  std::size_t at = 0;
  // Each search starts at the previous match, so a keyword listed too early is not found. The
  // newline and blanks in front tie the match to the start of a line.
  for (const PairType type : kPairTypesInUsageOrder) {
    at = usage.find("\n           " + std::string(rule_of(type).keyword) + " - ", at);
    EXPECT_NE(at, std::string::npos) << rule_of(type).keyword;
  }
}

TEST(Usage, ReporterTexts) {
  struct Case {
    UsageCode code;
    std::string message;  // after the banner and the usage
  };
  // For a code without a message the text has to end right after the usage, and the "x" passed
  // along must not show up.
  const Case cases[] = {
      {UsageCode::kBadReportFileName, "\nBad report filename: x\n\n"},
      {UsageCode::kBinaryFileNotOpened, ""},  // no message line, and the name is not shown
      {UsageCode::kNoMessage, ""},
      {static_cast<UsageCode>(99), ""},  // a code without a message
  };
  for (const Case& c : cases) {
    try {
      // The parser relies on this call not returning, so reaching the line after it is a failure.
      report_usage_error("x", c.code);
      ADD_FAILURE() << "returned";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.status(), 1);
      EXPECT_EQ(fault.text(), std::string("\n").append(banner_and_usage()).append(c.message));
    }
  }
}

}  // namespace
}  // namespace kestrine
