// The run's report, in the format the player asked for, written beside the
// search where that pays and once it has ended otherwise.
#ifndef KESTRINE_PAIRS_REPORT_WRITING_H_
#define KESTRINE_PAIRS_REPORT_WRITING_H_

#include <cstdint>
#include <optional>
#include <ostream>

#include "pairs/pair_finder.h"
#include "pairs/pair_type.h"
#include "pairs/report.h"
#include "ports/binary_port_marks.h"
#include "universe/sector_table.h"
#include "universe/warp_distances.h"

namespace kestrine {

// What the report shows, and how the search that found its pairs ran.
struct ReportStyle {
  bool csv = false;
  PairTypeSet selected{};
  std::uint16_t min_capacity = 0;
  // With "/l": the distances the pairs are put in order by once the search
  // has ended, and the CSV report's last field.
  const WarpDistances* warps = nullptr;
};

// Writes the report of a run to `file`. It is written while the search goes
// on, on a thread of its own, where `beside_allowed` (a new file, not a pipe
// whose reader may keep a write waiting), the pairs keep the order the search
// finds them in (no distances), the process may use more than one processor,
// and the universe has kBesideFrom sectors or more; otherwise all of it once
// the search has ended. The bytes are the same either way.
class ReportWriting {
 public:
  // Below this many sectors the report is small enough that a thread of its
  // own cost the run more than it saved.
  static constexpr unsigned kBesideFrom = 16384;

  // The table, the marks and the file must outlive the writing.
  ReportWriting(const SectorTable& table, const BinaryPortMarks& marks, const ReportStyle& style,
                std::ostream& file, bool beside_allowed);
  ReportWriting(const ReportWriting&) = delete;
  ReportWriting& operator=(const ReportWriting&) = delete;

  // What the search tells of the pairs found so far; none when the report
  // waits for the search's end.
  FoundPairs found();
  // How many bytes the report of `pairs` will hold.
  std::uintmax_t size(const PairList& pairs) const;
  // Once the search has ended: writes what is still to be written of the
  // report of `pairs` and flushes; a failed write throws the file Fault of
  // FileCode::kReportWriteFailed.
  void finish(const PairList& pairs);

 private:
  void write_whole(const PairList& pairs);

  const SectorTable& table_;
  const BinaryPortMarks& marks_;
  const ReportStyle style_;
  std::ostream& file_;
  std::optional<ReportAsFound> as_found_;
};

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_REPORT_WRITING_H_
