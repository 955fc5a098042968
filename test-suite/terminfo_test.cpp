// The reader of compiled terminfo entries, on entries compiled by tic into a directory of the
// test's own, and on the system's database.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "process.hpp"
#include "terminal/terminfo.hpp"

namespace {

namespace fs = std::filesystem;
using tty::terminfoString;

// Legacy format with an extended section, and pads everywhere one can be: after the booleans
// (names and booleans are 7 bytes), after the string table (13 bytes) and after the three extended
// booleans. Yy is cancelled; cbt and ip are the first and last standard strings looked up.
constexpr std::string_view kFull =
    "full,\n"
    "\tam, cols#80, cbt=\\E[Z, cr=\\r, clear=\\EX, ip=\\E[i,\n"
    "\tXT, Tc, Xb, RGB#8, Ab#3,\n"
    "\tSe=\\E[2 q, Ss=\\E[%p1%d q, Xy=abc, Zz=, Yy@,\n";
// A number above 32767 makes tic write 32-bit numbers, extended ones too.
constexpr std::string_view kWide =
    "wide,\n"
    "\tcolors#0x1000000, cr=\\r, clear=\\E[H\\E[2J, RGB#8, XT, Se=\\E[0 q, Ss=\\E[%p1%d q,\n";
// Extended strings, Se not among them; only three standard string slots.
constexpr std::string_view kBare = "bare,\n\tcr=\\r, XT, Xy=xy,\n";
// No extended section at all.
constexpr std::string_view kPlain = "plain,\n\tcr=\\r, clear=\\EX,\n";

// A file that cannot be opened reads as an empty string, without an error of its own.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent directories, which lets tests place entries in subdirectories that tic
// did not make. Existing content is truncated, so a shorter version leaves no old bytes behind.
void writeFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The path tic gives an entry in the directory tree at `directory`.
fs::path entryPath(const fs::path& directory, const std::string& name) {
  // An entry named "full" lies at f/full below the directory.
  return directory / name.substr(0, 1) / name;
}

// Reads two bytes, low byte first: 1a 01 gives 0x011a. The casts keep bytes from 0x80 up from
// being sign-extended, so the result is never negative and ff ff reads as 65535. Both bytes must
// lie within `bytes`.
int shortField(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Where the string offsets start in a file with 16-bit numbers.
std::size_t stringOffsetsAt(const std::string& bytes) {
  // Skips the 12-byte header, the names and the booleans. The numbers start at an even offset:
  // with the 7 bytes of names and booleans in kFull, 12 + 7 = 19 is rounded up to 20, and each
  // number then adds two bytes.
  std::size_t at = 12 + static_cast<std::size_t>(shortField(bytes, 2) + shortField(bytes, 4));
  return at + at % 2 + 2 * static_cast<std::size_t>(shortField(bytes, 6));
}

// The counterpart of shortField, low byte first: 0x7fff is stored as ff 7f. The size of `bytes`
// does not change.
void setShortField(std::string& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

// Each test gets a temporary directory and an environment with no terminfo directory of the user's.
class Terminfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything is changed. An unset variable is kept as nullopt, apart from an empty
    // one, so that TearDown can unset it again.
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = (fs::temp_directory_path() / "terminfo-test-XXXXXX").string();
    // mkdtemp replaces the X characters in `pattern` itself, so the name is usable only after this
    // call. On failure the assertion leaves SetUp with root_ still empty and the environment
    // untouched.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setEnv("TERMINFO", std::nullopt);
    setEnv("TERMINFO_DIRS", std::nullopt);
    // SetUp does not create this directory, so no entry can be found below the home directory.
    setEnv("HOME", (root_ / "nobody").string());
  }

  void TearDown() override {
    // The environment belongs to the whole process, so without this the tests that run later would
    // inherit the changed variables.
    for (const auto& [name, value] : saved_) {
      setEnv(name, value);
    }
    // The path is empty when SetUp failed to create the directory; there is nothing to remove
    // then.
    if (!root_.empty()) {
      fs::remove_all(root_);
    }
  }

  static void setEnv(const std::string& name, const std::optional<std::string>& value) {
    // An empty string still sets the variable; only nullopt removes it.
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  // Compiles `source` into the directory tree at `directory`.
  void compile(const fs::path& directory, std::string_view source) {
    // Each call overwrites the same source file, while the compiled entries pile up in the
    // directory tree.
    const fs::path file = root_ / "source.ti";
    writeFile(file, source);
    fs::create_directories(directory);  // tic makes one level only
    // The -x option makes tic keep names that are not standard capabilities, such as Se and Xy, on
    // which most of the tests rest.
    const auto tic = runProcess({"/usr/bin/tic", "-x", "-o", directory.string(), file.string()});
    // A fatal assertion only returns from this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(tic.exitCode, 0) << "tic: " << tic.err;
  }

  [[nodiscard]] const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Terminfo, ReadsStringsOfCompiledEntries) {
  const fs::path db = root() / "db";
  for (const auto source : {kFull, kWide, kBare, kPlain}) {
    ASSERT_NO_FATAL_FAILURE(compile(db, source));
  }
  // Confirms that tic really wrote one entry in each number format; otherwise the cases below
  // could pass without reading both. The two bytes are low byte first: 1a 01 is 0x011a, or 0432 in
  // octal.
  ASSERT_EQ(readFile(entryPath(db, "full")).substr(0, 2), "\x1a\x01");  // 0432
  ASSERT_EQ(readFile(entryPath(db, "wide")).substr(0, 2), "\x1e\x02");  // 01036
  // The hexadecimal layout: 'z' is 0x7a.
  ASSERT_NO_FATAL_FAILURE(compile(root() / "stage", "zhex,\n\tSe=\\E[3 q,\n"));
  // The entry was compiled into a separate tree, so `db` holds it only under the hexadecimal name
  // and the lookup cannot succeed by the letter.
  writeFile(db / "7a" / "zhex", readFile(entryPath(root() / "stage", "zhex")));
  // Where the refused names would lead if they were taken as they are.
  const std::string full = readFile(entryPath(db, "full"));
  // These copies are valid entries with an Se string, so a reader that followed one of the names
  // would return a value where the cases expect none.
  writeFile(db / "t" / "t" / "full", full);  // t/full
  writeFile(db / ".full", full);             // .full: db/./.full
  writeFile(db / "full", full);              // /full: db///full
  setEnv("TERMINFO", db.string());

  struct Case {
    std::string_view terminal;
    std::string_view capability;
    std::optional<std::string> value;
  };
  // An empty string and nullopt are different answers: Zz is present and empty, Yy is not there.
  // The name with an embedded null has an explicit length of 6; handled as a C string it would
  // shrink to "full" and be found.
  const std::vector<Case> cases = {
      {"full", "Se", "\x1b[2 q"},
      {"full", "Ss", "\x1b[%p1%d q"},
      {"full", "Xy", "abc"},
      {"full", "Zz", ""},
      {"full", "Yy", std::nullopt},   // cancelled
      {"full", "XT", std::nullopt},   // a boolean
      {"full", "RGB", std::nullopt},  // a number
      {"full", "cbt", "\x1b[Z"},
      {"full", "cr", "\r"},
      {"full", "clear",
       "\x1b"
       "X"},
      {"full", "ip", "\x1b[i"},
      {"full", "cup", std::nullopt},  // absent
      {"wide", "Se", "\x1b[0 q"},
      {"wide", "Ss", "\x1b[%p1%d q"},
      {"wide", "clear", "\x1b[H\x1b[2J"},
      {"bare", "Se", std::nullopt},
      {"bare", "Xy", "xy"},
      {"bare", "ip", std::nullopt},  // past the entry's string slots
      {"plain", "clear",
       "\x1b"
       "X"},
      {"plain", "Se", std::nullopt},
      {"zhex", "Se", "\x1b[3 q"},
      {"nosuch", "Se", std::nullopt},
      {"", "Se", std::nullopt},
      {"t/full", "Se", std::nullopt},
      {".full", "Se", std::nullopt},
      {"/full", "Se", std::nullopt},
      {std::string_view("full\0x", 6), "Se", std::nullopt},
  };
  for (const auto& c : cases) {
    // PrintToString keeps an embedded null in the name visible in the failure message.
    EXPECT_EQ(terminfoString(c.terminal, c.capability), c.value)
        << ::testing::PrintToString(std::string(c.terminal)) << " " << c.capability;
  }
}

TEST_F(Terminfo, SearchesDirectoriesInOrder) {
  const fs::path home = root() / "home";
  // Each copy of the entry carries its directory's tag as its Se string, so the value returned
  // tells which directory answered.
  for (const auto& [directory, tag] :
       {std::pair{root() / "a", "a"}, {root() / "b", "b"}, {home / ".terminfo", "home"}}) {
    ASSERT_NO_FATAL_FAILURE(compile(directory, "order,\n\tSe=" + std::string(tag) + ",\n"));
  }
  // The system's entry of this name has another Se string, which lets the cases tell the two
  // apart.
  ASSERT_NO_FATAL_FAILURE(compile(root() / "b", "xterm-256color,\n\tSe=b,\n"));
  ASSERT_NO_FATAL_FAILURE(compile(root() / "b", "zorder,\n\tSe=b,\n"));
  // Directory a gets this entry in the hexadecimal layout only, b in the letter layout. The case
  // that lists a before b expects "a hex", so both layouts of one directory must be tried before
  // the next directory.
  ASSERT_NO_FATAL_FAILURE(compile(root() / "stage", "zorder,\n\tSe=a hex,\n"));
  writeFile(root() / "a" / "7a" / "zorder", readFile(entryPath(root() / "stage", "zorder")));
  // Here one directory holds both layouts with different values, and the letter layout is expected
  // to win.
  ASSERT_NO_FATAL_FAILURE(compile(root() / "a", "zboth,\n\tSe=first,\n"));
  ASSERT_NO_FATAL_FAILURE(compile(root() / "stage", "zboth,\n\tSe=hex,\n"));
  writeFile(root() / "a" / "7a" / "zboth", readFile(entryPath(root() / "stage", "zboth")));
  fs::create_directories(root() / "empty");

  const auto dir = [this](const char* name) { return (root() / name).string(); };
  struct Case {
    std::optional<std::string> terminfo;
    std::optional<std::string> dirs;
    bool withHome;
    std::string terminal;
    std::string se;
  };
  // Together the cases fix the order: TERMINFO, then .terminfo in the home directory, then
  // TERMINFO_DIRS from left to right. An empty element of that list stands for the system's
  // directories: ":b" finds the system's xterm-256color first, "b:" the one in b.
  const std::vector<Case> cases = {
      {dir("a"), dir("b"), true, "order", "a"},
      {std::nullopt, dir("b") + ":" + dir("a"), true, "order", "home"},
      {std::nullopt, std::nullopt, true, "order", "home"},
      {std::nullopt, dir("b") + ":" + dir("a"), false, "order", "b"},
      {std::nullopt, dir("a") + ":" + dir("b"), false, "order", "a"},
      {dir("empty"), dir("b"), false, "order", "b"},
      {std::nullopt, ":" + dir("b"), false, "xterm-256color", "\x1b[2 q"},  // system first
      {std::nullopt, dir("b") + ":", false, "xterm-256color", "b"},
      {std::nullopt, dir("a") + ":" + dir("b"), false, "zorder", "a hex"},
      {std::nullopt, dir("a"), false, "zboth", "first"},
  };
  for (const auto& c : cases) {
    // All three variables are set or unset for every case, so nothing carries over from the one
    // before.
    setEnv("TERMINFO", c.terminfo);
    setEnv("TERMINFO_DIRS", c.dirs);
    setEnv("HOME", c.withHome ? home.string() : dir("nobody"));
    EXPECT_EQ(terminfoString(c.terminal, "Se"), c.se)
        << c.terminal << " TERMINFO=" << c.terminfo.value_or("(unset)")
        << " TERMINFO_DIRS=" << c.dirs.value_or("(unset)") << " home: " << c.withHome;
  }
}

// Every prefix of a valid entry gives nothing or the right value, and never reads past its end
// (which the sanitizers would report).
TEST_F(Terminfo, TruncatedEntryGivesNothingOrTheRightValue) {
  const fs::path db = root() / "db";
  setEnv("TERMINFO", db.string());
  struct Case {
    std::string_view source;
    std::string name;
    std::vector<std::pair<std::string_view, std::string_view>> values;
  };
  const std::vector<Case> cases = {
      {kFull, "full", {{"Se", "\x1b[2 q"}, {"Zz", ""}, {"Xy", "abc"}, {"ip", "\x1b[i"}}},
      {kWide, "wide", {{"Se", "\x1b[0 q"}, {"Ss", "\x1b[%p1%d q"}, {"clear", "\x1b[H\x1b[2J"}}},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(compile(db, c.source));
    const fs::path path = entryPath(db, c.name);
    const std::string whole = readFile(path);
    // Runs from the empty file up to and including the full size; the last round writes the whole
    // entry back and is the one that demands every value.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
      writeFile(path, std::string_view(whole).substr(0, size));
      for (const auto& [capability, value] : c.values) {
        const auto got = terminfoString(c.name, capability);
        // A shorter file may still give an answer, since a cut behind a string can leave it
        // readable. What it must not give is a part: "ab" for the value "abc" fails.
        if (size == whole.size()) {
          EXPECT_EQ(got, std::string(value)) << c.name << " " << capability;
        } else if (got) {
          EXPECT_EQ(*got, value) << c.name << " " << capability << " cut to " << size;
        }
      }
    }
  }
}

TEST_F(Terminfo, CorruptEntryGivesNothing) {
  const fs::path db = root() / "db";
  ASSERT_NO_FATAL_FAILURE(compile(db, kFull));
  const fs::path path = entryPath(db, "full");
  const std::string whole = readFile(path);
  setEnv("TERMINFO", db.string());
  // Shows that the intact entry is found and readable, so that a missing value below comes from
  // the damage.
  ASSERT_EQ(terminfoString("full", "cr"), "\r");

  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*corrupt)(std::string&);
    std::string_view capability;
  };
  // Most cases change one header field: the magic at 0, the size of the names at 2, the number of
  // strings at 8, the size of the string table at 10. 0x7fff is 32767, far more than the file
  // holds. The last case appends only zero bytes, so its size is all that is wrong with it.
  const std::vector<Case> cases = {
      {"another magic (0433)", [](std::string& b) { setShortField(b, 0, 0433); }, "cr"},
      {"negative names size", [](std::string& b) { setShortField(b, 2, 0xffff); }, "cr"},
      {"strings past the end", [](std::string& b) { setShortField(b, 8, 0x7fff); }, "cr"},
      {"string table past the end", [](std::string& b) { setShortField(b, 10, 0x7fff); }, "cr"},
      {"cr's offset at the table's end",
       [](std::string& b) {
         // Offsets take two bytes each, so 4 bytes in is the third slot, that of cr. An offset
         // equal to the table's size points just past its last byte, the smallest value that is
         // out of range.
         setShortField(b, stringOffsetsAt(b) + std::size_t{4}, shortField(b, 10));
       },
       "cr"},
      {"ip, the table's last string, unterminated",
       [](std::string& b) {
         // The string table follows the offsets, two bytes for each string. Its last byte is the
         // null that ends ip; with an 'x' in its place the string would run on beyond the table.
         const auto table =
             stringOffsetsAt(b) + std::size_t{2} * static_cast<std::size_t>(shortField(b, 8));
         b[table + static_cast<std::size_t>(shortField(b, 10)) - 1] = 'x';
       },
       "ip"},
      {"larger than 32 KiB", [](std::string& b) { b.resize(std::size_t{40} * 1024, '\0'); }, "Se"},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy of the intact entry, so the faults do not add up.
    std::string bytes = whole;
    c.corrupt(bytes);
    writeFile(path, bytes);
    EXPECT_EQ(terminfoString("full", c.capability), std::nullopt) << c.what;
  }
}

TEST_F(Terminfo, ReadsTheSystemDatabase) {
  struct Case {
    std::string_view capability;
    std::string_view value;
  };
  // SetUp leaves no directory of the user's, so these values come from the machine's own database,
  // which must have an xterm-256color entry with them. The cup value shows that parameters such as
  // %p1%d are returned as written, not filled in.
  const std::vector<Case> cases = {
      {"Se", "\x1b[2 q"},
      {"cr", "\r"},
      {"civis", "\x1b[?25l"},
      {"cup", "\x1b[%i%p1%d;%p2%dH"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminfoString("xterm-256color", c.capability), std::string(c.value)) << c.capability;
  }
}

}  // namespace
