// The report file: every pair found, two pairs side by side in groups of three
// lines (primaries, partners, an empty line).
#ifndef KESTRINE_PAIRS_REPORT_H_
#define KESTRINE_PAIRS_REPORT_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// What write_report does for a long report where the process has three
// processors or more: the same bytes, the blocks formatted by the caller and
// `helpers` threads beside it at once.
void write_report_shared_out(const PairList& pairs, const SectorTable& table,
                             const BinaryPortMarks& marks, std::ostream& file, unsigned helpers);

// The number of bytes that write_report writes for `pairs`.
std::uintmax_t report_size(const PairList& pairs);

// The lines of a report in the making, put a group of pairs at a time and
// written out in blocks, byte for byte as the report written whole.
class ReportLines {
 public:
  virtual ~ReportLines() = default;
  // How many pairs a group holds: its lines come out together.
  virtual std::size_t group() const = 0;
  // Puts the lines of pairs[from] to pairs[to - 1], `from` a multiple of
  // group(), the group of the last pair whole unless `to` is the list's end,
  // writing each block as it fills. False once a write has failed, or `stop`
  // was set before a block was written.
  virtual bool put(const PortPair* pairs, std::size_t from, std::size_t to,
                   const std::atomic<bool>& stop) = 0;
  // Writes what is left and flushes the file; false when that failed.
  virtual bool finish() = 0;
};

// The lines of the text report to `file`, in blocks of `block_size` bytes.
std::unique_ptr<ReportLines> report_lines(const SectorTable& table, const BinaryPortMarks& marks,
                                          std::ostream& file, std::size_t block_size);

// Writes a report while the search goes on, on a thread of its own, byte for
// byte as it is written once the search has ended: each group of lines is put
// as soon as the search has found its pairs. The thread sleeps until the
// search has found about a block's worth more. The file is the writing's alone
// until finish() has returned.
class ReportAsFound {
 public:
  // Blocks of the report are written as they fill; a smaller size lets tests
  // reach their ends with few pairs.
  static constexpr std::size_t kBlockSize = 128 * 1024;

  // The text report. The writing reads the marks until it ends: they must
  // outlive it.
  ReportAsFound(const SectorTable& table, const BinaryPortMarks& marks, std::ostream& file,
                std::size_t block_size = kBlockSize);
  ReportAsFound(const SectorTable&, BinaryPortMarks&&, std::ostream&,
                std::size_t = kBlockSize) = delete;
  // Any report: `lines` puts it as found, `whole` writes it all where no
  // thread could be started. The writing wakes for each `wake_step` pairs.
  ReportAsFound(std::unique_ptr<ReportLines> lines, std::function<void(const PairList&)> whole,
                std::size_t wake_step);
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
  // Sleeps until the search has found pairs up to `wanted`, or has ended, or
  // the writing is to stop.
  void sleep_until(std::size_t wanted);

  const std::unique_ptr<ReportLines> lines_;
  const std::function<void(const PairList&)> whole_;
  const std::size_t wake_step_;
  const std::thread::id starter_ = std::this_thread::get_id();
  // Set by the search's thread: the pairs before count_ are in place.
  std::atomic<const PortPair*> pairs_{nullptr};
  std::atomic<std::size_t> count_{0};
  // Set by the writing before it sleeps: the count at which found() wakes it.
  std::atomic<std::size_t> wake_at_{SIZE_MAX};
  std::atomic<bool> ended_{false};  // count_ counts every pair
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;  // for count_, ended_, stop_ and done_
  bool done_ = false;                // under mutex_: the writing has ended
  bool failed_ = false;              // set by the writing, looked at once it is done
  bool on_starter_ = false;          // no thread could be started: finish() writes it all
  Worker worker_;                    // last: it uses all of the above
};

}  // namespace kestrine

#endif  // KESTRINE_PAIRS_REPORT_H_
