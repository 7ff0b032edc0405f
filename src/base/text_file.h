// The read loop that both text data files share.
#ifndef KESTRINE_BASE_TEXT_FILE_H_
#define KESTRINE_BASE_TEXT_FILE_H_

#include <atomic>
#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>

#include "base/fault.h"
#include "base/progress.h"
#include "base/text_input.h"
#include "base/text_source.h"

namespace kestrine {

// A line of a text data file, counted from 1.
struct TextLine {
  std::string_view text;
  std::uint64_t number = 0;
  // What is left of the text after the tokens taken so far.
  std::string_view rest;
};

// Where a reading of a text data file ended: how many lines it read, and how
// many lines it accepted since the last progress update.
struct TextFileEnd {
  std::uint64_t lines = 0;
  unsigned since_update = 0;
};

// What read_text_file does with each line it has read.
template <typename Accept, typename Take>
void take_text_line(TextLine& line, TextFileEnd& so_far, ProgressCounter& progress, Accept& accept,
                    Take& take) {
  line.rest = line.text;
  const std::uint16_t sector = accept(line);
  if (sector == 0) return;
  if (++so_far.since_update == kProgressStep) {
    so_far.since_update = 0;
    progress.update(sector);
  }
  take(line, sector);
}

// Reads the stream to its end (or the end of `part`). For each line
// `accept(line)` reads the sector number at its start and returns it, or 0 for
// a line of no sector (skipped). Every kProgressStep-th accepted line shows its
// sector, and then `take(line, sector)` reads the rest of the line. A failed
// read throws the file Fault `read_fault`. The interrupt is checked after every
// read of the stream, since a read from a pipe may have waited a long time;
// between reads the lines of one buffer take little time.
template <typename Accept, typename Take>
TextFileEnd read_text_file(std::istream& file, FileCode read_fault, ProgressCounter& progress,
                           Accept accept, Take take, TextPart part = {}) {
  // The progress shown so far reaches the console before a read waits.
  LineReader reader(
      file, [&progress] { progress.write_out(); }, part);
  TextLine line;
  TextFileEnd so_far;
  std::uint64_t reads_checked = 0;
  for (;;) {
    const LineReader::Result result = reader.next(line.text);
    if (reader.reads() != reads_checked) {
      reads_checked = reader.reads();
      check_interrupt();
    }
    if (result == LineReader::Result::kEnd) return so_far;
    if (result == LineReader::Result::kError) report_file_error(read_fault);
    line.number = ++so_far.lines;
    take_text_line(line, so_far, progress, accept, take);
  }
}

// Reads lines as read_text_file does, for a reading done beside the run: with
// no progress and no interrupt, which belong to the phase, and only until
// `stop` is set. Each line goes to on_line(line); `line` is left at the last
// one, so that a fault it threw can be traced to its line.
template <typename OnLine>
void read_text_lines(LineReader& reader, FileCode read_fault, const std::atomic<bool>& stop,
                     TextLine& line, OnLine on_line) {
  while (!stop.load(std::memory_order_relaxed)) {
    const LineReader::Result result = reader.next(line.text);
    if (result == LineReader::Result::kEnd) return;
    if (result == LineReader::Result::kError) report_file_error(read_fault);
    ++line.number;
    line.rest = line.text;
    on_line(line);
  }
}

// Where the first line start after byte `from` of a file on disk lies (the
// byte after a line feed), with `file` left there; nothing when there is none,
// or when the file is read as UTF-16 or UTF-32, whose bytes have no line
// starts of their own. A part of the file read from there with
// TextPart::after_feed gives the lines the whole file gives from there.
std::optional<std::uint64_t> line_start_after(std::istream& file, std::uint64_t from);

}  // namespace kestrine

#endif  // KESTRINE_BASE_TEXT_FILE_H_
