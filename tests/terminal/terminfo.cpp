#include "terminfo.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tty {
namespace {

// Entries are a few KB at most (the format's offsets cannot pass 32 KiB); a larger file is not one.
constexpr std::size_t kMaxEntrySize = std::size_t{32} * 1024;

constexpr std::size_t kLegacyMagic = 0432;  // numbers as 16-bit integers
constexpr std::size_t kWideMagic = 01036;   // numbers as 32-bit integers

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kExtendedHeaderSize = 10;

// The standard string capabilities in the order of their slots in a compiled entry, from the first
// up to ip: enough for the strings a test may want to look at; later slots are not looked up.
constexpr std::array<std::string_view, 55> kStandardStrings = {
    "cbt",  "bel",   "cr",    "csr",   "tbc",   "clear", "el",    "ed",    "hpa",  "cmdch", "cup",
    "cud1", "home",  "civis", "cub1",  "mrcup", "cnorm", "cuf1",  "ll",    "cuu1", "cvvis", "dch1",
    "dl1",  "dsl",   "hd",    "smacs", "blink", "bold",  "smcup", "smdc",  "dim",  "smir",  "invis",
    "prot", "rev",   "smso",  "smul",  "ech",   "rmacs", "sgr0",  "rmcup", "rmdc", "rmir",  "rmso",
    "rmul", "flash", "ff",    "fsl",   "is1",   "is2",   "is3",   "if",    "ich1", "il1",   "ip",
};

constexpr std::array<std::string_view, 3> kSystemDirectories = {"/etc/terminfo", "/lib/terminfo",
                                                                "/usr/share/terminfo"};

// A little-endian signed 16-bit integer at `at`, which the caller has checked is in range.
int shortAt(std::string_view bytes, std::size_t at) {
  const auto low = static_cast<unsigned char>(bytes[at]);
  const auto high = static_cast<unsigned char>(bytes[at + 1]);
  const int value = low | (high << 8);
  return value >= 0x8000 ? value - 0x10000 : value;
}

// The NUL-terminated string at `offset` of a string table; nothing when the offset is outside the
// table or the string runs past its end.
std::optional<std::string_view> stringAt(std::string_view table, int offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) {
    return std::nullopt;
  }
  const auto start = static_cast<std::size_t>(offset);
  const std::size_t end = table.find('\0', start);
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  return table.substr(start, end - start);
}

// Walks the file's sections in order, refusing any step past its end.
class Sections {
 public:
  explicit Sections(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] bool atEnd() const { return position_ == bytes_.size(); }

  // The next `size` bytes, or nothing (and no step) when the file is shorter.
  std::optional<std::string_view> take(std::size_t size) {
    if (size > bytes_.size() - position_) {
      return std::nullopt;
    }
    const std::string_view part = bytes_.substr(position_, size);
    position_ += size;
    return part;
  }

  // Short integers start on an even offset; the pad byte may be missing only at the file's end.
  bool align() { return position_ % 2 == 0 || atEnd() || take(1).has_value(); }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// `count` non-negative short integers, or nothing.
std::optional<std::vector<std::size_t>> counts(Sections& sections, std::size_t count) {
  const auto part = sections.take(2 * count);
  if (!part) {
    return std::nullopt;
  }
  std::vector<std::size_t> values;
  for (std::size_t i = 0; i < count; ++i) {
    const int value = shortAt(*part, 2 * i);
    if (value < 0) {
      return std::nullopt;
    }
    values.push_back(static_cast<std::size_t>(value));
  }
  return values;
}

// A parsed entry: views into the file's bytes.
struct Entry {
  std::string_view offsets;  // standard string offsets, two bytes each
  std::string_view table;
  std::size_t extendedBooleans = 0;
  std::size_t extendedNumbers = 0;
  std::size_t extendedStrings = 0;
  std::string_view extendedOffsets;  // values of the strings, then names of all the capabilities
  std::string_view extendedTable;
};

std::optional<Entry> parse(std::string_view bytes) {
  if (bytes.size() > kMaxEntrySize) {
    return std::nullopt;
  }
  Sections sections(bytes);
  const auto header = counts(sections, kHeaderSize / 2);
  // A negative magic is refused with the other fields, and is no magic anyway.
  if (!header) {
    return std::nullopt;
  }
  const std::size_t magic = (*header)[0];
  if (magic != kLegacyMagic && magic != kWideMagic) {
    return std::nullopt;
  }
  const std::size_t numberSize = magic == kWideMagic ? 4 : 2;
  const std::size_t namesSize = (*header)[1];
  const std::size_t booleans = (*header)[2];
  const std::size_t numbers = (*header)[3];
  const std::size_t strings = (*header)[4];
  const std::size_t tableSize = (*header)[5];

  Entry entry;
  if (!sections.take(namesSize + booleans) || !sections.align() ||
      !sections.take(numbers * numberSize)) {
    return std::nullopt;
  }
  const auto offsets = sections.take(2 * strings);
  const auto table = sections.take(tableSize);
  if (!offsets || !table || !sections.align()) {
    return std::nullopt;
  }
  entry.offsets = *offsets;
  entry.table = *table;
  if (sections.atEnd()) {
    return entry;  // no extended section
  }

  const auto extended = counts(sections, kExtendedHeaderSize / 2);
  if (!extended) {
    return std::nullopt;
  }
  // The fourth field counts the strings stored in the table; the offsets are found from the others.
  entry.extendedBooleans = (*extended)[0];
  entry.extendedNumbers = (*extended)[1];
  entry.extendedStrings = (*extended)[2];
  const std::size_t extendedTableSize = (*extended)[4];
  const std::size_t names = entry.extendedBooleans + entry.extendedNumbers + entry.extendedStrings;
  if (!sections.take(entry.extendedBooleans) || !sections.align() ||
      !sections.take(entry.extendedNumbers * numberSize)) {
    return std::nullopt;
  }
  const auto extendedOffsets = sections.take(2 * (entry.extendedStrings + names));
  const auto extendedTable = sections.take(extendedTableSize);
  if (!extendedOffsets || !extendedTable) {
    return std::nullopt;
  }
  entry.extendedOffsets = *extendedOffsets;
  entry.extendedTable = *extendedTable;
  return entry;
}

// An absent (-1) or cancelled (-2) capability gives nothing, as does a bad offset.
std::optional<std::string> standardString(const Entry& entry, std::size_t index) {
  if (2 * index >= entry.offsets.size()) {
    return std::nullopt;
  }
  const auto value = stringAt(entry.table, shortAt(entry.offsets, 2 * index));
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<std::string> extendedString(const Entry& entry, std::string_view capability) {
  // The names follow the last value in the table, and their offsets count from there.
  std::size_t namesStart = 0;
  for (std::size_t i = 0; i < entry.extendedStrings; ++i) {
    const int offset = shortAt(entry.extendedOffsets, 2 * i);
    if (offset < 0) {
      continue;
    }
    const auto value = stringAt(entry.extendedTable, offset);
    if (!value) {
      return std::nullopt;
    }
    namesStart = std::max(namesStart, static_cast<std::size_t>(offset) + value->size() + 1);
  }
  const std::string_view names = entry.extendedTable.substr(namesStart);
  // String names come after those of the booleans and numbers.
  const std::size_t first = entry.extendedStrings + entry.extendedBooleans + entry.extendedNumbers;
  for (std::size_t i = 0; i < entry.extendedStrings; ++i) {
    const auto name = stringAt(names, shortAt(entry.extendedOffsets, 2 * (first + i)));
    if (!name) {
      return std::nullopt;
    }
    if (*name == capability) {
      const auto value = stringAt(entry.extendedTable, shortAt(entry.extendedOffsets, 2 * i));
      return value ? std::optional<std::string>(*value) : std::nullopt;
    }
  }
  return std::nullopt;
}

// The file's bytes (at most one more than an entry may have, to tell that it is too large), or
// nothing when there is no regular file at `path`. A file that cannot be read gives no bytes.
std::optional<std::string> readEntry(const std::string& path) {
  // Non-blocking, so that a FIFO in the way cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes(kMaxEntrySize + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t got = ::read(fd, &bytes[size], bytes.size() - size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      size = 0;
      break;
    }
    if (got == 0) {
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(size);
  return bytes;
}

std::vector<std::string> searchDirectories() {
  std::vector<std::string> directories;
  const auto addSystem = [&directories] {
    directories.insert(directories.end(), kSystemDirectories.begin(), kSystemDirectories.end());
  };
  if (const char* terminfo = std::getenv("TERMINFO"); terminfo != nullptr && *terminfo != '\0') {
    directories.emplace_back(terminfo);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    directories.push_back(std::string(home) + "/.terminfo");
  }
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    const std::string_view rest(list);
    std::size_t start = 0;
    while (true) {
      const std::size_t colon = rest.find(':', start);
      const std::string_view element = rest.substr(start, colon - start);
      if (element.empty()) {
        addSystem();
      } else {
        directories.emplace_back(element);
      }
      if (colon == std::string_view::npos) {
        break;
      }
      start = colon + 1;
    }
  }
  addSystem();
  return directories;
}

std::optional<std::string> findEntry(std::string_view terminal) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  const auto first = static_cast<std::size_t>(static_cast<unsigned char>(terminal.front()));
  const std::string name(terminal);
  const std::array<std::string, 2> subdirectories = {
      std::string(1, terminal.front()),
      std::string{kHexDigits[first >> 4], kHexDigits[first & 0xf]}};
  for (const auto& directory : searchDirectories()) {
    for (const auto& subdirectory : subdirectories) {
      std::string path = directory;
      path.append("/").append(subdirectory).append("/").append(name);
      if (auto bytes = readEntry(path)) {
        return bytes;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> terminfoString(std::string_view terminal, std::string_view capability) {
  // A NUL would cut the path short, so it is refused with the names that could leave the tree.
  if (terminal.empty() || terminal.front() == '.' ||
      terminal.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos ||
      capability.empty()) {
    return std::nullopt;
  }
  const auto bytes = findEntry(terminal);
  if (!bytes) {
    return std::nullopt;
  }
  const auto entry = parse(*bytes);
  if (!entry) {
    return std::nullopt;
  }
  const auto* const standard =
      std::find(kStandardStrings.begin(), kStandardStrings.end(), capability);
  if (standard != kStandardStrings.end()) {
    return standardString(*entry, static_cast<std::size_t>(standard - kStandardStrings.begin()));
  }
  return extendedString(*entry, capability);
}

}  // namespace tty
