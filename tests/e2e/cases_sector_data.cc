// The sector data file: its line reading, its refusals with their line numbers,
// and its progress display.
#include "expect.h"

namespace e2e {
namespace {

struct BadSectors {
  std::string name;
  std::string sectors;  // the sector data file
  unsigned long line;
  std::string text;
  std::string detail;
  std::vector<std::string> more_args = {};
  std::string updates = "";  // the counter's updates before the bad line
};

std::vector<Case> sector_data_cases() {
  const std::string pad253(253, ' ');
  const std::string pad252(252, ' ');
  const std::string limit = exceeds(1000);

  std::vector<BadSectors> bad = {
      {"sector_above_count", "1001 2\n", 1, "1001", limit},
      {"neighbour_above_count", "2 1001\n", 1, "1001", limit},
      {"negative_sector_is_65535", "-1 2\n", 1, "-1", limit},
      {"neighbour_zero", "5 0\n", 1, "0", std::string(kNotInteger)},
      {"neighbour_without_digits", "5 7 x\n", 1, "x", std::string(kNotInteger)},
      {"neighbour_with_trailing_letters_is_accepted", "5 12abc 0\n", 1, "0",
       std::string(kNotInteger)},
      {"duplicate_sector", "5 6\n5 7\n", 2, "5", std::string(kDuplicate)},
      {"ignored_lines_count_for_line_numbers", "Sector warps\n0 5 6\n\n   \n5 x\n", 5, "x",
       std::string(kNotInteger)},
      {"zero_sector_line_is_ignored_whole", "0 x 1001\n5 0\n", 2, "0", std::string(kNotInteger)},
      {"last_line_without_line_feed_is_read", "5 6\n5", 2, "5", std::string(kDuplicate)},
      {"crlf_line_end_is_not_part_of_the_text", "4 5\r\n5 x\r\n", 2, "x", std::string(kNotInteger)},
      {"carriage_return_inside_a_line_is_a_character", "7 x\ry\n", 1, "x\ry",
       std::string(kNotInteger)},
      {"carriage_return_ending_the_file_is_a_character", "7 x\r", 1, "x\r",
       std::string(kNotInteger)},
      {"tab_is_part_of_a_token", "5\tx\n5\n", 2, "5", std::string(kDuplicate)},
      {"ctrl_z_is_a_character", "5 6\n\x1a\n5 7\n", 3, "5", std::string(kDuplicate)},
      {"nul_is_a_character", std::string("7 x\0y\n", 6), 1, std::string("x\0y", 3),
       std::string(kNotInteger)},
      // 254 characters are one piece, the line feed after them a second, empty one.
      {"line_of_254_characters_is_followed_by_an_empty_piece", "1" + pad253 + "\n1\n", 3, "1",
       std::string(kDuplicate)},
      {"line_of_253_characters_and_crlf_is_one_line", "1" + pad252 + "\r\n1\r\n", 2, "1",
       std::string(kDuplicate)},
      {"line_of_254_characters_and_crlf_is_two_pieces", "1" + pad253 + "\r\n1\r\n", 3, "1",
       std::string(kDuplicate)},
      {"rest_of_a_long_line_is_the_next_line", "1" + pad253 + "2 x\n", 2, "x",
       std::string(kNotInteger)},
      {"unterminated_text_is_read_in_pieces", "1\n2" + pad253 + "2", 3, "2",
       std::string(kDuplicate)},
      {"every_neighbour_of_a_long_line_is_entered", "1 2 3 4 5 6 7 8 1001\n", 1, "1001", limit},
      {"long_token_keeps_low_16_bits",
       "0000000000070000 1\n4464\n",
       2,
       "4464",
       std::string(kDuplicate),
       {"/n5000"}},
      {"line_numbers_are_not_16_bit", std::string(65536, '\n') + "1001\n", 65537, "1001", limit},
  };

  std::string sixty;
  for (int k = 1; k <= 60; ++k) sixty += std::to_string(k) + "\n";
  bad.push_back({"counter_shows_the_50th_line_before_an_error",
                 sixty + "61 x\n",
                 61,
                 "x",
                 std::string(kNotInteger),
                 {},
                 progress(50)});

  // A file of more than a mebibyte, read in two halves at once where there is
  // a second processor: a duplicate in the second half, spelled otherwise,
  // of a sector in the first.
  std::string large;
  std::string large_updates;
  for (unsigned k = 1; k <= 65535; ++k) {
    large += std::to_string(k) + " " + std::to_string(k % 65535 + 1) + " " +
             std::to_string((k + 7) % 65535 + 1) + " " + std::to_string((k * 3) % 65535 + 1) + "\n";
    if (k % 50 == 0) large_updates += progress(k);
  }
  bad.push_back({"large_file_duplicate_in_its_second_half",
                 large + "+9 1\n",
                 65536,
                 "+9",
                 std::string(kDuplicate),
                 {"/n65535"},
                 large_updates});

  std::vector<Case> cases;
  for (const auto& b : bad) {
    cases.push_back(single(b.name, universe(b.sectors, ""), with_universe(b.more_args),
                           Screen().sectors(b.updates).sector_error(b.line, b.text, b.detail), 2,
                           {empty_report()}));
  }

  // A run that ends on bad data leaves the report it emptied at the start.
  Files with_old_report = universe("1001\n", "");
  with_old_report.push_back(File{"pairs.lst", "an old report\n"});
  cases.push_back(single("failed_run_leaves_an_empty_report", with_old_report, with_universe(),
                         Screen().sectors("").sector_error(1, "1001", limit), 2, {empty_report()}));

  // The counter shows the sector number of every 50th accepted line and, at the
  // end, of the last one; ignored lines are not counted.
  auto good = [&](std::string name, std::string sectors, unsigned n, std::string updates) {
    cases.push_back(single(std::move(name), universe(std::move(sectors), ""),
                           with_universe({"/n" + std::to_string(n)}),
                           Screen().loaded(updates, n, progress(0)).searched(n, 0), 0,
                           {empty_report()}));
  };
  good("counter_ends_on_the_last_sector", "3 4 5\n", 10, progress(3));
  good("counter_after_an_unterminated_last_line", "3 4 5", 10, progress(3));
  good("self_warp_and_twice_named_neighbour_accepted", "5 5\n7 8 8\n", 10, progress(7));
  std::string descending = "Sector  Warps\n";
  for (int k = 120; k >= 1; --k)
    descending += std::to_string(k) + " " + std::to_string(k % 120 + 1) + "\n";
  good("counter_shows_sector_numbers_not_counts", descending, 120,
       progress(71) + progress(21) + progress(1));
  good("large_file_is_read_to_its_end", large, 65535, large_updates + progress(65535));
  return cases;
}

E2E_CASES(SectorData, sector_data_cases);

}  // namespace
}  // namespace e2e
