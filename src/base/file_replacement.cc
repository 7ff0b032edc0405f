#include "base/file_replacement.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <utility>

#include "base/fault.h"
#include "platform/platform.h"

namespace kestrine {

namespace fs = std::filesystem;

// The stream of a file being written, through a buffer of its own straight to
// the system. Written to a new file, it asks the system every few megabytes to
// start writing them out: a large report is then mostly on disk already when
// commit() waits for it.
class FileReplacement::Stream final : public std::ostream {
 public:
  // A file written in place (a device, a FIFO) is not written out early.
  enum class WriteOut { kEarly, kNot };

  Stream(platform::OutputFile& file, WriteOut write_out)
      : std::ostream(nullptr), buffer_(file, write_out == WriteOut::kEarly) {
    init(&buffer_);  // only now that the buffer is made
  }

 private:
  class Buffer final : public std::streambuf {
   public:
    Buffer(platform::OutputFile& file, bool early) : file_(file), early_(early) {
      setp(area_, area_ + sizeof area_);
    }

   protected:
    int_type overflow(int_type c) override {
      if (!pass_on()) return traits_type::eof();
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
      return c;
    }

    std::streamsize xsputn(const char* chars, std::streamsize count) override {
      // A block the size of the buffer's half or more, with the buffer empty,
      // goes straight on: copied, it would only touch the buffer's pages.
      if (pptr() == pbase() && count >= static_cast<std::streamsize>(sizeof area_ / 2)) {
        return hand_over(chars, static_cast<std::size_t>(count)) ? count : 0;
      }
      const auto room = static_cast<std::streamsize>(epptr() - pptr());
      if (count <= room) {
        std::memcpy(pptr(), chars, static_cast<std::size_t>(count));
        pbump(static_cast<int>(count));
        return count;
      }
      // What the buffer holds goes first, then a large piece straight on.
      if (!pass_on()) return 0;
      if (count < static_cast<std::streamsize>(sizeof area_)) {
        std::memcpy(pptr(), chars, static_cast<std::size_t>(count));
        pbump(static_cast<int>(count));
        return count;
      }
      if (!hand_over(chars, static_cast<std::size_t>(count))) return 0;
      return count;
    }

    int sync() override { return pass_on() ? 0 : -1; }

   private:
    static constexpr std::uintmax_t kWriteOutStep = std::uintmax_t{1} << 21;  // 2 MiB

    bool pass_on() {
      const auto size = static_cast<std::size_t>(pptr() - pbase());
      setp(area_, area_ + sizeof area_);
      return size == 0 || hand_over(area_, size);
    }

    bool hand_over(const char* bytes, std::size_t size) {
      if (failed_ || !file_.write(bytes, size)) {
        failed_ = true;
        return false;
      }
      not_written_out_ += size;
      if (early_ && not_written_out_ >= kWriteOutStep) {
        not_written_out_ = 0;
        file_.start_writing_out();
      }
      return true;
    }

    platform::OutputFile& file_;
    bool early_;
    bool failed_ = false;
    std::uintmax_t not_written_out_ = 0;
    char area_[1 << 16];
  };

  Buffer buffer_;
};

namespace {

// An old report smaller than this is emptied in place. From it on, an empty
// file takes its place and a thread frees its blocks beside the run (about
// 6 ms for worst-65535's 14.6 MB). Below it, replacing cost more than it
// saved: a thread of its own for the blocks took the runs on worst-1000 and
// worst-6553 (old reports of 195 KB and 1.3 MB) 13 and 8 % more processor time
// for no less wall time, and freeing them on the run's thread after the
// replacement took worst-1000 about 3 % more wall time than emptying in place
// (medians of 40 to 60 paired runs).
constexpr std::uintmax_t kWorthReplacing = std::uintmax_t{4} << 20;

// Ctrl-C and the signals that end a run wait while the object lives, unless
// it is told to keep them waiting to the end of the run.
class SignalsHeld {
 public:
  SignalsHeld() { platform::hold_signals(); }
  // Takes over a hold made before.
  explicit SignalsHeld(std::adopt_lock_t) {}
  ~SignalsHeld() {
    if (!kept_) platform::release_signals();
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  void keep() { kept_ = true; }

 private:
  bool kept_ = false;
};

// Empties a regular file now. An empty file put in the old one's place frees
// no blocks in this thread, as emptying a large old report does: a worker
// frees them beside the run, where there is a processor for it.
bool empty_now(platform::WriteTarget& target, std::unique_ptr<Worker>& freeing) {
  std::unique_ptr<platform::OldContents> old_contents;
  if (target.size() >= kWorthReplacing && target.link_count() == 1) {
    old_contents = target.empty_by_replacing();
  }
  if (!old_contents) return target.empty();
  // With one processor a thread of its own would only take turns with the run.
  if (processors() < 2) {
    old_contents.reset();
    return true;
  }
  // Every copy of the work shares this one holder, so the worker frees it.
  const auto holder =
      std::make_shared<std::unique_ptr<platform::OldContents>>(std::move(old_contents));
  freeing = std::make_unique<Worker>([holder] { holder->reset(); });
  return true;
}

}  // namespace

std::optional<FileReplacement> FileReplacement::open(const fs::path& name, Old old,
                                                     std::ios::openmode mode, FileCode fault_code) {
  std::unique_ptr<platform::WriteTarget> target = platform::reach_for_writing(name);
  if (!target) return std::nullopt;
  return open(std::move(target), old, mode, fault_code);
}

std::optional<FileReplacement> FileReplacement::open(std::unique_ptr<platform::WriteTarget> target,
                                                     Old old, std::ios::openmode mode,
                                                     FileCode fault_code) {
  using Kind = platform::WriteTarget::Kind;
  const bool text = (mode & std::ios::binary) == 0;
  FileReplacement replacement;
  replacement.fault_code_ = fault_code;
  replacement.target_ = std::move(target);
  platform::WriteTarget& reached = *replacement.target_;

  if (reached.kind() == Kind::kOther) {
    replacement.in_place_ = reached.open_in_place(text);
    if (!replacement.in_place_) return std::nullopt;
    replacement.stream_ = std::make_unique<Stream>(*replacement.in_place_, Stream::WriteOut::kNot);
    return replacement;
  }
  if (old == Old::kEmptied) {
    if (!reached.create() || !empty_now(reached, replacement.freeing_)) return std::nullopt;
  }
  // A file of several names keeps them all only when written in place.
  if (reached.kind() == Kind::kNone || reached.link_count() <= 1) {
    replacement.new_file_ = reached.create_beside(text);
  }
  if (!replacement.new_file_) {
    replacement.in_place_ = reached.open_in_place(text);
    if (!replacement.in_place_) return std::nullopt;
    replacement.sync_in_place_ = true;
    replacement.cut_at_commit_ = old == Old::kKept;
    replacement.empty_if_abandoned_ = old == Old::kEmptied;
    replacement.stream_ = std::make_unique<Stream>(*replacement.in_place_, Stream::WriteOut::kNot);
    if (old == Old::kKept) {
      // A kept file written in place is written whole before a signal may end
      // the run: one that lands meanwhile waits until it is on disk. So an
      // interrupt that came before the first byte ends the run here.
      platform::hold_signals();
      replacement.holding_signals_ = true;
      check_interrupt();
    }
    return replacement;
  }
  replacement.stream_ = std::make_unique<Stream>(*replacement.new_file_, Stream::WriteOut::kEarly);
  return replacement;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      new_file_(std::move(other.new_file_)),
      in_place_(std::move(other.in_place_)),
      sync_in_place_(other.sync_in_place_),
      cut_at_commit_(other.cut_at_commit_),
      empty_if_abandoned_(std::exchange(other.empty_if_abandoned_, false)),
      holding_signals_(std::exchange(other.holding_signals_, false)),
      stream_(std::move(other.stream_)),
      fault_code_(other.fault_code_),
      freeing_(std::move(other.freeing_)) {}

FileReplacement::~FileReplacement() {
  // What an abandoned file still buffers is dropped with it.
  stream_.reset();
  new_file_.reset();  // removed, unless it took the old file's place
  if (empty_if_abandoned_) target_->empty();
  if (holding_signals_) platform::release_signals();
}

std::ostream& FileReplacement::stream() { return *stream_; }

void FileReplacement::reserve(std::uintmax_t size) {
  // A file written in place keeps what it has.
  if (new_file_) new_file_->reserve(size);
}

void FileReplacement::commit(Then then) {
  // A regular file written in place is the new one as soon as it is written
  // out. A pipe's reader may keep a write waiting: the run stays interruptible.
  if (freeing_) freeing_->wait();
  std::optional<SignalsHeld> held;
  if (holding_signals_) {
    holding_signals_ = false;
    held.emplace(std::adopt_lock);  // held since the open
  } else if (sync_in_place_) {
    held.emplace();
    check_interrupt();
  }
  stream_->flush();
  if (!*stream_) report_file_error(fault_code_);
  if (!new_file_) {
    if (sync_in_place_) {
      // Written over the old bytes, which end where the new ones do.
      if (cut_at_commit_ && !in_place_->cut_here()) report_file_error(fault_code_);
      if (!in_place_->sync()) report_file_error(fault_code_);
    }
    empty_if_abandoned_ = false;
    if (held && then == Then::kRunEnds) held->keep();
    return;
  }
  if (!new_file_->sync()) report_file_error(fault_code_);
  // The rename is the point of no return.
  held.emplace();
  check_interrupt();
  if (!target_->replace_with(*new_file_)) report_file_error(fault_code_);
  if (then == Then::kRunEnds) held->keep();
  held.reset();
  // The new file has its place, but may lose it at a power loss.
  if (!target_->sync_folder()) report_file_error(fault_code_);
}

}  // namespace kestrine
