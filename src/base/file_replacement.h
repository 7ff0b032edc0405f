// A file written whole or not at all: the new contents go to a temporary file
// beside the target, forced to disk and renamed over it only once complete.
#ifndef KESTRINE_BASE_FILE_REPLACEMENT_H_
#define KESTRINE_BASE_FILE_REPLACEMENT_H_

#include <filesystem>
#include <ios>
#include <memory>
#include <optional>
#include <ostream>

#include "base/fault.h"

namespace kestrine {

// Until commit() succeeds the old file is untouched, and destroying an
// uncommitted replacement removes the temporary file. A symbolic link is followed and stays; the
// file that takes the old one's place keeps its permission bits, and its owner and group where the
// process may. A name that is not a regular file (a device, a FIFO) is written in place.
class FileReplacement {
 public:
  // What becomes of the old file while the new one is written.
  enum class Old { kKept, kEmptied };

  // Empty when the file cannot be written: the existing file refuses writing,
  // or no temporary file can be made beside it. With Old::kEmptied a regular
  // file is emptied at once (created empty if missing), so a run that ends
  // early leaves it empty, never cut short. `mode` is added to out|trunc; a
  // failed write or commit throws the file Fault `fault_code`.
  static std::optional<FileReplacement> open(const std::filesystem::path& name, Old old,
                                             std::ios::openmode mode, FileCode fault_code);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  std::ostream& stream();
  // Flushes, syncs and renames.
  void commit();

 private:
  FileReplacement() = default;

  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty when written in place
  std::optional<std::filesystem::perms> permissions_;
  class Stream;
  std::unique_ptr<Stream> stream_;
  FileCode fault_code_ = FileCode::kReportWriteFailed;
};

}  // namespace kestrine

#endif  // KESTRINE_BASE_FILE_REPLACEMENT_H_
