// What the test suites that run the built program share: the console text of
// the phases, spelled out here rather than taken from the program so that a
// changed text is caught, and ways to show and compare bytes.
#ifndef KESTRINE_TESTS_SUPPORT_TEXT_H_
#define KESTRINE_TESTS_SUPPORT_TEXT_H_

#include <string>
#include <string_view>

namespace support {

inline constexpr std::string_view kSectorCaption = "Reading warp data for sector:      ";
inline constexpr std::string_view kOneWayCaption = "Setting one-way warp status for sector:      ";
inline constexpr std::string_view kPortCaption = "Reading port data for sector:      ";
inline constexpr std::string_view kBinaryReadCaption = "Reading binary port data for sector:      ";
inline constexpr std::string_view kZapCaption = "Zapping port in sector:      ";
inline constexpr std::string_view kBinaryWriteCaption =
    "Writing binary port data for sector:      ";
inline constexpr std::string_view kSearchCaption =
    "Prospecting potential pairs with primary sector:      ";
inline constexpr std::string_view kAborting = "\n\nAborting.\n";

// One progress update: five backspaces and n right-aligned in five places.
std::string progress(unsigned n);

// Control characters and bytes outside ASCII escaped, so that console text and
// file bytes can be read in a failure message.
std::string printable(const std::string& bytes);

}  // namespace support

#endif  // KESTRINE_TESTS_SUPPORT_TEXT_H_
