// The pty's transcript: recorded as it goes, written out as text for a case that failed.
#include "transcript.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

#include <sys/wait.h>

namespace quorvel::terminal {
namespace {

// Each add() appends one entry, and any bytes it carries go to a single shared buffer that the
// entry refers to by offset and size, so growth of that buffer leaves entries valid. text() walks
// the entries in order, turns their times into ms since construction and picks a format by kind:
// sizes, signals, verbs and wait statuses come from the entry's two integers, the rest is escaped
// bytes. keepTranscript() decides whether that text is written and where. It numbers a case's
// terminals in function statics, so it counts on one call per terminal, with a case's calls in a
// row.
constexpr std::string_view kHex = "0123456789abcdef";

// Two digits even for small values, the high nibble first: 0x07 gives \x07 and 0x1b gives \x1b.
void appendHex(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4U];
  out += kHex[byte & 0xfU];
}

// The length of the whole UTF-8 character at the start of `bytes`, 0 if there is none.
std::size_t utf8Length(std::string_view bytes) {
  // front() needs at least one byte; escapeInto calls this only while some are left.
  const auto lead = static_cast<unsigned char>(bytes.front());
  std::size_t length = 0;
  // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only start overlong forms, and
  // leads above 0xF4 lie past U+10FFFF: for these the length stays 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  // A character cut off by the end of the chunk counts as none, which also keeps the loop below in
  // range: a chunk ending in E2 82 shows \xe2\x82.
  if (length == 0 || bytes.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0U) != 0x80U) {
      return 0;
    }
  }
  return length;
}

// Appends the bytes as escapeBytes gives them, and `after_newline` after each escaped newline that
// more bytes follow.
void escapeInto(std::string& out, std::string_view bytes, std::string_view after_newline) {
  // Every turn takes at least one byte off the front, so the loop ends on malformed input too.
  while (!bytes.empty()) {
    const auto byte = static_cast<unsigned char>(bytes.front());
    std::size_t taken = 1;
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\n') {
      out += "\\n";
      // A newline that ends the chunk gets no continuation, since text() ends the entry's line
      // itself; otherwise an empty indented line would follow.
      if (bytes.size() > 1) {
        out += after_newline;
      }
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += static_cast<char>(byte);
    } else if (const std::size_t length = byte >= 0x80 ? utf8Length(bytes) : 0; length > 0) {
      out.append(bytes.substr(0, length));
      taken = length;
    } else {
      appendHex(out, byte);
    }
    bytes.remove_prefix(taken);
  }
}

const char* kindName(Transcript::Kind kind) {
  using Kind = Transcript::Kind;
  // There is no default, so a compiler that warns about unhandled enumerators can point to a new
  // Kind. Names must fit the 8 columns text() gives them; the longest now have 7.
  switch (kind) {
    case Kind::kOutput:
      return "out";
    case Kind::kInput:
      return "in";
    case Kind::kAnswer:
      return "answer";
    case Kind::kMotion:
      return "motion";
    case Kind::kEarlier:
      return "earlier";
    case Kind::kMarker:
      return "marker";
    case Kind::kShell:
      return "shell";
    case Kind::kResize:
      return "resize";
    case Kind::kSignal:
      return "signal";
    case Kind::kHangUp:
      return "hang-up";
    case Kind::kJobControl:
      return "job";
    case Kind::kEnd:
      return "ended";
  }
  return "?";
}

std::string signalName(int sig) {
  // sigabbrev_np gives the name without its prefix, or null for a number it has no name for: 15
  // becomes "SIGTERM", a real-time signal stays a bare number.
  const char* abbreviation = sigabbrev_np(sig);
  return abbreviation == nullptr ? std::to_string(sig) : std::string("SIG") + abbreviation;
}

// Takes the raw status of waitpid, not an exit code: 768 (3 << 8) reads "exit status 3", 9 reads
// "killed by SIGKILL". Anything else, such as a stop, is given as the number.
std::string describeEnd(int status) {
  if (WIFEXITED(status)) {
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "killed by " + signalName(WTERMSIG(status)) + (WCOREDUMP(status) ? ", core dumped" : "");
  }
  return "wait status " + std::to_string(status);
}

// Where transcripts go when QUORVEL_TRANSCRIPT_DIR names no folder: beside the test binary, the
// folder CTest runs it in, or the same folder of the tree whose programs it runs.
std::filesystem::path defaultFolder() {
  const char* tree = std::getenv("QUORVEL_PROGRAM_TREE");
  if (tree != nullptr && *tree != '\0') {
    return std::filesystem::path(tree) / "test-suite" / "terminal" / "transcripts";
  }
  std::error_code error;
  // The link leads to the running binary whatever the working directory is.
  const auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::filesystem::temp_directory_path() / "quorvel-transcripts";
  }
  return binary.parent_path() / "transcripts";
}

bool keepAll() {
  const char* all = std::getenv("QUORVEL_TRANSCRIPT_ALL");
  // The whole string is compared, so only "0" itself turns it off.
  return all != nullptr && *all != '\0' && std::strcmp(all, "0") != 0;
}

// The second terminal of "Suite.Case/3" gets "Suite.Case-3.2.txt". With the slash replaced, the
// name cannot lead into a subfolder.
std::string fileName(std::string_view case_name, int terminal) {
  std::string name = case_name.empty() ? std::string("outside-a-case") : std::string(case_name);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) {
      c = '-';
    }
  }
  if (terminal > 1) {
    name += "." + std::to_string(terminal);
  }
  return name + ".txt";
}

}  // namespace

Transcript::Transcript(std::string program, int cols, int rows)
    : start_(Clock::now()), program_(std::move(program)), cols_(cols), rows_(rows) {}

void Transcript::add(Kind kind, std::string_view bytes) {
  // The offset is the buffer's length before the append, so the entry has to be pushed first:
  // after "abc", adding "de" records offset 3, size 2.
  entries_.push_back({Clock::now(), kind, 0, 0, bytes_.size(), bytes.size()});
  bytes_.append(bytes);
}

void Transcript::add(Kind kind, int first, int second) {
  entries_.push_back({Clock::now(), kind, first, second, bytes_.size(), 0});
}

// The view points into bytes_, so a later add() that makes the buffer grow may leave it dangling.
std::string_view Transcript::bytes(const Entry& entry) const {
  return std::string_view(bytes_).substr(entry.offset, entry.size);
}

std::string Transcript::text() const {
  std::string out = "transcript of " + program_ + " in a pty of " + std::to_string(cols_) + "x" +
                    std::to_string(rows_) +
                    "\nms since the start, then what:\n"
                    "out: read from the master (the program's output, the kernel's echoes)\n"
                    "in: the test's keys and mouse reports; answer, motion: the terminal's own\n"
                    "earlier: earlier programs' output; marker: the harness's, through the slave "
                    "side; shell: what the shell read of the input left queued\n\n";
  // The bytes start in this column, and so do the lines that continue them.
  constexpr int kBytesColumn = 22;
  // 22 is the width of the format below: 10 for the time, 2 spaces, 8 for the kind, 2 spaces.
  // Change them together.
  const std::string continuation = "\n" + std::string(kBytesColumn, ' ');
  std::array<char, kBytesColumn + 1> head{};
  for (const Entry& entry : entries_) {
    const double ms = std::chrono::duration<double, std::milli>(entry.at - start_).count();
    // The time fits its 10 columns up to 999999.999 ms, nearly 17 minutes. Beyond that snprintf
    // cuts the head at 22 characters, dropping trailing spaces, so the bytes still start in their
    // column.
    static_cast<void>(
        std::snprintf(head.data(), head.size(), "%10.3f  %-8s  ", ms, kindName(entry.kind)));
    out += head.data();
    switch (entry.kind) {
      case Kind::kResize:
        out += std::to_string(entry.first) + "x" + std::to_string(entry.second);
        break;
      case Kind::kSignal:
        out += signalName(entry.first);
        break;
      case Kind::kJobControl:
        // The verb was a char, widened to int when it was added.
        out += static_cast<char>(entry.first) == 'b' ? "bg" : "fg";
        break;
      case Kind::kEnd:
        out += describeEnd(entry.first);
        break;
      default:
        escapeInto(out, bytes(entry), continuation);
    }
    out += '\n';
  }
  return out;
}

std::string escapeBytes(std::string_view bytes) {
  std::string out;
  escapeInto(out, bytes, {});
  return out;
}

std::optional<std::filesystem::path> keepTranscript(const Transcript& transcript,
                                                    std::string_view case_name, bool failed) {
  // The case's terminals are counted whether or not theirs are kept, so that each keeps its name.
  static std::string last_case;
  static int terminal = 0;
  // Calls for cases A, A, B count 1, 2, 1. Starting from 0 also gives 1 when the very first case
  // name is empty and so equals last_case.
  terminal = case_name == last_case ? terminal + 1 : 1;
  last_case = case_name;
  if (!failed && !keepAll()) {
    return std::nullopt;
  }
  const char* chosen = std::getenv("QUORVEL_TRANSCRIPT_DIR");
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(
      chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen) : defaultFolder(),
      error);
  // The error is not looked at here: without the folder the file cannot be opened, and the flush
  // below reports it.
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path file = folder / fileName(case_name, terminal);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << transcript.text();
  // Flushing brings out a failed write, such as on a full disk, before the path is returned; a
  // failed open shows here as well.
  if (!out.flush()) {
    std::cerr << "cannot write the terminal's transcript to " << file.string() << "\n";
    return std::nullopt;
  }
  return file;
}

}  // namespace quorvel::terminal
