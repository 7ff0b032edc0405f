#include "base/file_replacement.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "base/fault.h"
#include "platform/platform.h"

namespace kestrine {

namespace fs = std::filesystem;

// A file's stream that, every few megabytes written to a temporary file, asks
// the system to start writing them out: a large report is then mostly on disk
// already when commit() waits for it.
class FileReplacement::Stream final : public std::ostream {
 public:
  // A file written in place (a device, a FIFO) is not written out early.
  enum class WriteOut { kEarly, kNot };

  Stream(const fs::path& name, std::ios::openmode mode, WriteOut write_out)
      : std::ostream(nullptr), buffer_(write_out == WriteOut::kEarly ? name : fs::path()) {
    init(&buffer_);  // only now that the buffer is made
    if (buffer_.open(name, mode) == nullptr) setstate(std::ios::failbit);
  }

  void close() {
    if (buffer_.close() == nullptr) setstate(std::ios::failbit);
  }

 private:
  class Buffer final : public std::filebuf {
   public:
    // Nothing is written out early for an empty name.
    explicit Buffer(const fs::path& written_out) : written_out_(written_out) {}

   protected:
    std::streamsize xsputn(const char* chars, std::streamsize count) override {
      const std::streamsize put = std::filebuf::xsputn(chars, count);
      not_written_out_ += put;
      if (!written_out_.empty() && not_written_out_ >= kWriteOutStep) {
        not_written_out_ = 0;
        if (sync() == 0) platform::start_writing_out(written_out_);
      }
      return put;
    }

   private:
    static constexpr std::streamsize kWriteOutStep = std::streamsize{1} << 21;  // 2 MiB

    fs::path written_out_;
    std::streamsize not_written_out_ = 0;
  };

  Buffer buffer_;
};

namespace {

// An old report smaller than this is emptied in place: freeing it costs less
// than the thread that would free it beside the run. Opening normal-65535's
// report over its old 439 KB one takes about 0.3 ms with the blocks freed
// beside the run, 0.48 ms in place; at 16 KiB the two cost the same.
constexpr std::uintmax_t kWorthFreeingBeside = std::uintmax_t{1} << 16;

// Ctrl-C and the signals that end a run wait while the object lives, unless
// it is told to keep them waiting to the end of the run.
class SignalsHeld {
 public:
  SignalsHeld() { platform::hold_signals(); }
  ~SignalsHeld() {
    if (!kept_) platform::release_signals();
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  void keep() { kept_ = true; }

 private:
  bool kept_ = false;
};

}  // namespace

std::optional<FileReplacement> FileReplacement::open(const fs::path& name, Old old,
                                                     std::ios::openmode mode, FileCode fault_code) {
  FileReplacement replacement;
  replacement.fault_code_ = fault_code;
  replacement.target_ = platform::resolve_links(name);
  mode |= std::ios::out | std::ios::trunc;

  if (!platform::can_be_replaced(replacement.target_)) {
    replacement.stream_ =
        std::make_unique<Stream>(replacement.target_, mode, Stream::WriteOut::kNot);
    if (!*replacement.stream_) return std::nullopt;
    return replacement;
  }
  std::error_code error;
  const bool exists = fs::exists(fs::status(replacement.target_, error));
  if (old == Old::kEmptied) {
    // An empty file put in the old one's place frees no blocks in this
    // thread, as emptying a large old report does (about 6 ms for
    // worst-65535's 14.6 MB): a worker frees them beside the run.
    std::unique_ptr<platform::OldContents> old_contents;
    const std::uintmax_t old_size = exists ? fs::file_size(replacement.target_, error) : 0;
    if (!error && old_size >= kWorthFreeingBeside &&
        platform::link_count(replacement.target_) == 1) {
      old_contents = platform::empty_by_replacing(replacement.target_);
    }
    if (old_contents) {
      // Every copy of the work shares this one holder, so the worker frees it.
      const auto holder =
          std::make_shared<std::unique_ptr<platform::OldContents>>(std::move(old_contents));
      replacement.freeing_ = std::make_unique<Worker>([holder] { holder->reset(); });
    } else {
      std::ofstream emptied(replacement.target_, mode);
      if (!emptied) return std::nullopt;
      emptied.close();
    }
  } else if (exists) {
    // Opening without truncation tells whether the old file may be written at all.
    std::ofstream probe(replacement.target_, std::ios::binary | std::ios::in | std::ios::out);
    if (!probe) return std::nullopt;
  }
  // A file of several names keeps them all only when written in place.
  std::optional<fs::path> temporary;
  if (platform::link_count(replacement.target_) <= 1) {
    temporary = platform::create_temporary_beside(replacement.target_);
  }
  if (!temporary) {
    replacement.sync_in_place_ = true;
    replacement.empty_if_abandoned_ = old == Old::kEmptied;
    replacement.stream_ =
        std::make_unique<Stream>(replacement.target_, mode, Stream::WriteOut::kNot);
    if (!*replacement.stream_) return std::nullopt;
    return replacement;
  }
  replacement.temporary_ = *temporary;
  replacement.stream_ =
      std::make_unique<Stream>(replacement.temporary_, mode, Stream::WriteOut::kEarly);
  if (!*replacement.stream_) return std::nullopt;  // the destructor removes the file
  return replacement;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      sync_in_place_(other.sync_in_place_),
      empty_if_abandoned_(std::exchange(other.empty_if_abandoned_, false)),
      stream_(std::move(other.stream_)),
      fault_code_(other.fault_code_),
      freeing_(std::move(other.freeing_)) {}

FileReplacement::~FileReplacement() {
  if (stream_) stream_->close();
  if (!temporary_.empty()) platform::remove_temporary(temporary_);
  if (empty_if_abandoned_) {
    std::error_code error;
    fs::resize_file(target_, 0, error);
  }
}

std::ostream& FileReplacement::stream() { return *stream_; }

void FileReplacement::reserve(std::uintmax_t size) {
  // A file written in place keeps what it has.
  if (!temporary_.empty()) platform::reserve_space(temporary_, size);
}

void FileReplacement::commit(Then then) {
  // A regular file written in place is the new one as soon as it is written
  // out. A pipe's reader may keep a write waiting: the run stays interruptible.
  if (freeing_) freeing_->wait();
  std::optional<SignalsHeld> held;
  if (sync_in_place_) {
    held.emplace();
    check_interrupt();
  }
  stream_->flush();
  if (!*stream_) report_file_error(fault_code_);
  stream_->close();
  if (!*stream_) report_file_error(fault_code_);
  if (temporary_.empty()) {
    if (sync_in_place_ && !platform::sync_file(target_)) report_file_error(fault_code_);
    empty_if_abandoned_ = false;
    if (held && then == Then::kRunEnds) held->keep();
    return;
  }
  if (!platform::sync_file(temporary_)) report_file_error(fault_code_);
  // The rename is the point of no return.
  held.emplace();
  check_interrupt();
  if (!platform::replace_file(temporary_, target_)) report_file_error(fault_code_);
  temporary_.clear();
  if (then == Then::kRunEnds) held->keep();
  held.reset();
  platform::sync_directory(target_);
}

}  // namespace kestrine
