/*
 * Decides once, in the constructor, whether a ReportAsFound writes beside the search. An empty
 * as_found_ afterwards makes found() return nothing to call and finish() write everything through
 * write_whole().
 */
#include "pairs/report_writing.h"

#include "base/worker.h"
#include "pairs/csv_report.h"

namespace kestrine {

ReportWriting::ReportWriting(const SectorTable& table, const BinaryPortMarks& marks,
                             const ReportStyle& style, std::ostream& file, bool beside_allowed)
    : table_(table), marks_(marks), style_(style), file_(file) {
  if (!beside_allowed || style.warps != nullptr || table.size() < kBesideFrom || processors() < 2)
    return;
  // Capturing `this` holds because the object can't be copied, and as_found_, declared last, is
  // destroyed before the members write_whole() reads.
  const auto whole = [this](const PairList& pairs) { write_whole(pairs); };
  // The wake step is 131072 / 70 = 1872 pairs, about one block. No warps are passed: they are null
  // here.
  if (style.csv) {
    // A line of two ports takes about 70 bytes.
    as_found_.emplace(csv_report_lines(table, marks, style.selected, style.min_capacity, file,
                                       ReportAsFound::kBlockSize),
                      whole, ReportAsFound::kBlockSize / 70);
  } else {
    as_found_.emplace(table, marks, file);
  }
}

FoundPairs ReportWriting::found() {
  if (!as_found_) return {};
  // Holds `this`, so this object must outlive the callable's use.
  return [this](std::span<const PortPair> so_far) { as_found_->found(so_far); };
}

std::uintmax_t ReportWriting::size(const PairList& pairs) const {
  if (style_.csv) {
    // Takes the same style values as write_whole(), so size and bytes agree.
    return csv_report_size(pairs, table_, marks_, style_.selected, style_.min_capacity,
                           style_.warps);
  }
  return report_size(pairs);
}

void ReportWriting::finish(const PairList& pairs) {
  if (as_found_) {
    as_found_->finish(pairs);
  } else {
    write_whole(pairs);
  }
}

void ReportWriting::write_whole(const PairList& pairs) {
  if (style_.csv) {
    write_csv_report(pairs, table_, marks_, style_.selected, style_.min_capacity, file_,
                     style_.warps);
  } else {
    write_report(pairs, table_, marks_, file_);
  }
}

}  // namespace kestrine
