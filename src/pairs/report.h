// The report file: every pair found, two pairs side by side in groups of three
// lines (primaries, partners, an empty line).
#ifndef KESTRINE_PAIRS_REPORT_H_
#define KESTRINE_PAIRS_REPORT_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <span>
#include <thread>

#include "base/worker.h"
#include "pairs/pair_finder.h"
#include "ports/binary_port_marks.h"
#include "universe/sector_table.h"

namespace kestrine {

// Writes the whole report, starring the sectors that `marks` marks; any failed
// write throws the file Fault of FileCode::kReportWriteFailed. The caller still
// closes the stream and checks that too.
void write_report(const PairList& pairs, const SectorTable& table, const BinaryPortMarks& marks,
                  std::ostream& file);

// The number of bytes that write_report writes for `pairs`.
std::uintmax_t report_size(const PairList& pairs);

// Writes the report while the search goes on, on a thread of its own, byte for
// byte as write_report writes it once the search has ended: each group of
// lines is written as soon as the search has found both its pairs. The file is
// the writing's alone until finish() has returned.
class ReportAsFound {
 public:
  // Blocks of the report are written as they fill; a smaller size lets tests
  // reach their ends with few pairs.
  static constexpr std::size_t kBlockSize = 128 * 1024;

  ReportAsFound(const SectorTable& table, const BinaryPortMarks& marks, std::ostream& file,
                std::size_t block_size = kBlockSize);
  // The writing reads the marks until it ends: they must outlive it.
  ReportAsFound(const SectorTable&, BinaryPortMarks&&, std::ostream&,
                std::size_t = kBlockSize) = delete;
  // Stops the writing, wherever it is, and waits for it.
  ~ReportAsFound();
  ReportAsFound(const ReportAsFound&) = delete;
  ReportAsFound& operator=(const ReportAsFound&) = delete;

  // The pairs the search has found so far, all of them: they must stay where
  // they are until finish() (see find_pairs).
  void found(std::span<const PortPair> so_far);
  // Once the search has ended: writes the rest of `pairs`, every pair it
  // found, and waits until the whole report is written. A failed write throws
  // the file Fault of FileCode::kReportWriteFailed, as write_report does.
  void finish(const PairList& pairs);

 private:
  // The writing, on its own thread.
  void write();

  const SectorTable& table_;
  const BinaryPortMarks& marks_;
  std::ostream& file_;
  const std::size_t block_size_;
  const std::thread::id starter_ = std::this_thread::get_id();
  // Set by the search's thread: the pairs before count_ are in place.
  std::atomic<const PortPair*> pairs_{nullptr};
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> ended_{false};  // count_ counts every pair
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;  // for ended_ and done_
  bool done_ = false;                // under mutex_: the writing has ended
  bool failed_ = false;              // set by the writing, looked at once it is done
  bool on_starter_ = false;          // no thread could be started: finish() writes it all
  Worker worker_;                    // last: it uses all of the above
};

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_REPORT_H_
