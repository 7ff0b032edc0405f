// A file written whole or not at all: the new contents go to a temporary file
// beside the target, forced to disk and renamed over it only once complete.
// A file that cannot be replaced so is written in place, as a plain write would.
#ifndef KESTRINE_BASE_FILE_REPLACEMENT_H_
#define KESTRINE_BASE_FILE_REPLACEMENT_H_

#include <cstdint>
#include <filesystem>
#include <ios>
#include <memory>
#include <optional>
#include <ostream>

#include "base/fault.h"
#include "base/worker.h"
#include "platform/platform.h"

namespace kestrine {

// The file written is the one the system reached when the name was opened
// (platform::reach_for_writing): a symbolic link the system follows is followed
// and stays, and a link it refuses to follow is refused as a plain write would
// be. Until commit() renames the new file over the old one, the old file is
// untouched, and destroying an uncommitted replacement removes the temporary
// file. The file that takes the old one's place keeps its permission bits, its
// owner and its group, and on Linux its extended attributes (an ACL among them)
// and its file flags.
//
// Written in place instead, and so not whole or not at all: a name that is not
// a regular file (a pipe, a device), a file with more than one hard link (so
// that every name shows the new contents), and a file beside which no file can
// be made, or none that keeps what a plain write keeps (a folder the player may
// not create files in, another user's file in a shared folder, an attribute
// the player may not set). An emptied file written in place is emptied again
// when it is not committed. A kept file written in place is written over its
// old bytes and cut to its new length only at the commit, and the signals that
// end a run wait from its open until it is on disk.
class FileReplacement {
 public:
  // What becomes of the old file while the new one is written.
  enum class Old { kKept, kEmptied };

  // What may end the run once the new file has taken the old one's place.
  enum class Then { kRunGoesOn, kRunEnds };

  // Empty when the file cannot be written at all. With Old::kEmptied a regular
  // file is emptied at once (created empty if missing), so a run that ends
  // early leaves it empty, never cut short. `mode` tells text from binary; a
  // failed write or commit throws the file Fault `fault_code`.
  static std::optional<FileReplacement> open(std::unique_ptr<platform::WriteTarget> target, Old old,
                                             std::ios::openmode mode, FileCode fault_code);
  // The same, for the file a name reaches.
  static std::optional<FileReplacement> open(const std::filesystem::path& name, Old old,
                                             std::ios::openmode mode, FileCode fault_code);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  std::ostream& stream();
  // Tells how many bytes the new file will hold, so that room for them can be
  // set aside at once, before they are written or before they are synced.
  void reserve(std::uintmax_t size);
  // Flushes, syncs and renames. An interrupt or signal that comes before the
  // rename ends the run with the old file kept (or left empty); one that comes
  // after it waits, with kRunEnds for ever (the run ends as a finished run),
  // with kRunGoesOn until the commit returns. A folder that cannot be forced to
  // disk after the rename is a write error, the new file left in its place.
  void commit(Then then);
  bool in_place() const { return new_file_ == nullptr; }

 private:
  FileReplacement() = default;

  std::unique_ptr<platform::WriteTarget> target_;
  std::unique_ptr<platform::NewFile> new_file_;     // null when written in place
  std::unique_ptr<platform::OutputFile> in_place_;  // the target itself, when written so
  bool sync_in_place_ = false;                      // a regular file written in place
  bool cut_at_commit_ = false;       // a kept file written in place, over its old bytes
  bool empty_if_abandoned_ = false;  // an emptied file written in place, until committed
  bool holding_signals_ = false;     // a kept file written in place, until committed
  class Stream;
  std::unique_ptr<Stream> stream_;
  FileCode fault_code_ = FileCode::kReportWriteFailed;
  std::unique_ptr<Worker> freeing_;  // of an emptied file's old contents
};

}  // namespace kestrine

#endif  // KESTRINE_BASE_FILE_REPLACEMENT_H_
