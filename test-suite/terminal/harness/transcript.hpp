#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::terminal {

// What went through a pty, in the order the harness saw it: the output it read, what it wrote
// (the test's input, the far end's answers), sizes, signals, the program's end. Recording only
// appends to a buffer, so that it costs next to nothing; the text is made when it is asked for.
//
// The text opens with the program, the pty's size and a legend; then a line per entry: the ms
// since the terminal was made (the first 12 columns, which `cut -c13-` drops to compare two runs),
// the kind's name, and its bytes, a chunk's rows continued on lines of their own in the bytes'
// column. An entry is timed when the harness read or wrote it: output when the terminal took it,
// perhaps after the program wrote it, and one write of the program's may come as several chunks.
// A SIGKILL last is the harness's own kill() of a program still running at the case's end.
class Transcript {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Kind : std::uint8_t {
    kOutput,      // read from the master: the program's output, and the kernel's echoes
    kInput,       // written to the master for the test: keys, mouse reports
    kAnswer,      // written to the master by the far end: answers to the program's requests
    kMotion,      // written to the master by the far end: the streamed motion reports
    kEarlier,     // earlier programs' output, processed before the program's
    kMarker,      // the harness's marker, written through the slave side
    kShell,       // read by the shell from the slave side: what was left queued
    kResize,      // a size set on the pty: first the columns, second the rows
    kSignal,      // sent to the program: first the signal
    kHangUp,      // the master closed
    kJobControl,  // a verb to the supervising parent: first the verb (job_control::)
    kEnd,         // the child has ended: first its wait status
  };

  struct Entry {
    Clock::time_point at;
    Kind kind = Kind::kOutput;
    int first = 0;
    int second = 0;
    std::size_t offset = 0;  // of its bytes in the buffer
    std::size_t size = 0;
  };

  Transcript(std::string program, int cols, int rows);

  void add(Kind kind, std::string_view bytes);
  void add(Kind kind, int first = 0, int second = 0);

  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  [[nodiscard]] std::string_view bytes(const Entry& entry) const;
  // One line per entry: the time since the start in ms, the kind, then the bytes escaped, with a
  // line break kept after each escaped newline.
  [[nodiscard]] std::string text() const;

 private:
  Clock::time_point start_;
  std::string program_;
  int cols_;
  int rows_;
  std::string bytes_;
  std::vector<Entry> entries_;
};

// The bytes as C escapes them: \x1b, \r, \n, \t, \\; printable ASCII and whole UTF-8 characters
// as they are, any other byte as \xNN.
std::string escapeBytes(std::string_view bytes);

// Writes the transcript of a case's terminal to a file, when the case `failed` or
// QUORVEL_TRANSCRIPT_ALL is set (not empty, not 0), into the folder QUORVEL_TRANSCRIPT_DIR names,
// by default transcripts/ in the build tree's folder of the terminal tests (that of
// QUORVEL_PROGRAM_TREE, where it is set). The file is named after the case, the characters other
// than letters, digits, '.', '-' and '_' replaced by '-'; the case's second terminal adds .2, and
// so on. Returns the file, or nothing if none was written.
std::optional<std::filesystem::path> keepTranscript(const Transcript& transcript,
                                                    std::string_view case_name, bool failed);

}  // namespace quorvel::terminal
