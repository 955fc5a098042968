/*
 * Recognises a tab bar and its page on an emulated terminal screen, and drives the program that
 * draws them. The check functions take the screen row by row, cut it into one string per column
 * and compare it with the expected borders, labels and lines; the bool functions built on them or
 * beside them serve as conditions for waitFor. The fixture's methods share the terminal in term_,
 * which start creates, so start has to come before the others. Leaving is checked in order: the
 * program's end, its exit status, then the state and text of the terminal.
 */
#include "tab_screen.hpp"

#include <algorithm>
#include <cstdlib>

#include <sys/wait.h>

namespace quorvel::terminal {
namespace {

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // An empty or all-blank text has to leave here, as substr throws out_of_range for a start of
  // npos.
  if (first == std::string_view::npos) {
    return {};
  }
  // A character other than a blank exists at this point, so the search from the end succeeds too.
  // For "  ab " the first is at 2 and the last at 3, which gives a length of 3 - 2 + 1 = 2.
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Takes the half-open range of columns from `from` up to but not including `to`. The index is
// unchecked, so callers must keep the range within the row.
std::string join(const std::vector<std::string>& cells, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    out += cells[static_cast<std::size_t>(i)];
  }
  return out;
}

::testing::AssertionResult withScreen(::testing::AssertionResult result, const PtyTerminal& term) {
  // A success passes through untouched; the screen dump is added to failures only.
  if (!result) {
    result << "\nscreen " << term.cols() << "x" << term.rows() << ":\n" << term.screenText();
  }
  return result;
}

// Only spaces count as blank, and an empty row is blank as well.
bool isBlank(const std::string& row) { return row.find_first_not_of(' ') == std::string::npos; }

}  // namespace

std::vector<std::string> splitCells(const std::string& row) {
  std::vector<std::string> cells;
  // The header has no increment because each step moves on by the whole length of a UTF-8
  // sequence.
  for (std::size_t i = 0; i < row.size();) {
    std::size_t length = 1;
    // Without the cast a signed char would make lead bytes negative, every comparison below would
    // fail and each byte would become a cell of its own. With it, a border character such as "─",
    // whose lead byte is 0xE2, takes three bytes and one cell.
    const auto lead = static_cast<unsigned char>(row[i]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    // substr stops at the end of the row, so a sequence cut short there gives a shorter last cell
    // rather than an error.
    cells.push_back(row.substr(i, length));
    i += length;
  }
  return cells;
}

::testing::AssertionResult centredIn(std::string_view text, const std::vector<std::string>& cells,
                                     int from, int to) {
  const std::string area = join(cells, from, to);
  const auto at = area.find(text);
  // Finding the text is not enough: the trimmed area must equal it, which rules out anything
  // beside it except blanks.
  if (at == std::string::npos || trim(area) != text) {
    return ::testing::AssertionFailure() << "'" << text << "' is not alone in columns " << from
                                         << ".." << to - 1 << ": '" << area << "'";
  }
  // Only ASCII in these rows: byte offsets are columns.
  const auto left = static_cast<int>(at);
  // With "? Help" (6 characters) in 23 columns and 8 blanks on the left, the right side has 23 - 8
  // - 6 = 9.
  const auto right = (to - from) - left - static_cast<int>(text.size());
  // An odd number of spare columns cannot be halved, so a difference of one still counts as
  // centred, on whichever side the extra blank falls.
  if (std::abs(left - right) > 1) {
    return ::testing::AssertionFailure()
           << "'" << text << "' is not centred in columns " << from << ".." << to - 1 << ": "
           << left << " blanks left, " << right << " right";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult exitedWithZero(int status) {
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first; death by a
  // signal is therefore a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "ended with wait status 0x" << std::hex << status;
}

::testing::AssertionResult checkBar(const PtyTerminal& term, Bar* bar) {
  // Rows 0 to 2 are read below without another check of the height.
  if (term.rows() < 3) {
    return ::testing::AssertionFailure() << "too few rows for the bar";
  }
  const int width = term.cols();
  const auto top = splitCells(term.row(0));
  const auto middle = splitCells(term.row(1));
  const auto bottom = splitCells(term.row(2));
  const auto w = static_cast<std::size_t>(width);
  // From here on a cell's index is its column in all three rows; the accesses by column below
  // depend on these sizes.
  if (top.size() != w || middle.size() != w || bottom.size() != w) {
    return withScreen(::testing::AssertionFailure() << "bar rows are not " << width << " cells",
                      term);
  }
  if (top.front() != "╭" || top.back() != "╮" || bottom.front() != "╰" || bottom.back() != "╯" ||
      middle.front() != "│" || middle.back() != "│") {
    return withScreen(::testing::AssertionFailure() << "no rounded border around the full width",
                      term);
  }
  std::vector<int> separators;
  // The corner columns were checked above, so the scan covers columns 1 to width - 2. A "┬" in the
  // top row makes a column a separator and demands its counterparts below; any other column needs
  // plain borders, and a "│" between them would be a separator that joins neither.
  for (int col = 1; col + 1 < width; ++col) {
    const auto c = static_cast<std::size_t>(col);
    if (top[c] == "┬") {
      separators.push_back(col);
      if (bottom[c] != "┴" || middle[c] != "│") {
        return withScreen(::testing::AssertionFailure()
                              << "separator at column " << col << " does not meet both borders",
                          term);
      }
    } else if (top[c] != "─" || bottom[c] != "─" || middle[c] == "│") {
      return withScreen(::testing::AssertionFailure() << "unexpected cell in column " << col, term);
    }
  }
  // Must come before the edges are built, which index the first two separators.
  if (separators.size() != 2) {
    return withScreen(
        ::testing::AssertionFailure() << separators.size() << " separators instead of 2", term);
  }
  // Share i lies strictly between edges[i] and edges[i + 1]. With 80 columns and separators at 28
  // and 55, the shares are columns 1..27, 29..54 and 56..78, that is 27, 26 and 23 wide.
  const std::array<int, 4> edges = {0, separators[0], separators[1], width - 1};
  std::array<int, 3> extra{};
  Bar found;
  found.width = width;
  found.separators = {separators[0], separators[1]};
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    const int from = edges[i] + 1;
    const int to = edges[i + 1];
    auto centred = centredIn(kLabels[i], middle, from, to);
    if (!centred) {
      return withScreen(centred, term);
    }
    // Continuing with those widths, the labels of 9, 8 and 6 characters leave 18, 18 and 17
    // columns, which passes the comparison after the loop.
    extra[i] = to - from - static_cast<int>(kLabels[i].size());
    // centredIn has shown that only blanks precede the label, so the first match of its first
    // character is its start, and the byte offset in the joined text equals the column offset.
    found.label_start[i] = from + static_cast<int>(join(middle, from, to).find(kLabels[i].front()));
  }
  // Flexed alike: each share grows beyond its label by the same amount, give or take one.
  const auto [low, high] = std::minmax_element(extra.begin(), extra.end());
  if (*high - *low > 1) {
    return withScreen(::testing::AssertionFailure()
                          << "shares grow unevenly: " << extra[0] << ", " << extra[1] << ", "
                          << extra[2] << " columns beyond the labels",
                      term);
  }
  // Written only after every check has passed, so a failure leaves the caller's Bar as it was.
  if (bar != nullptr) {
    *bar = found;
  }
  return ::testing::AssertionSuccess();
}

bool barDrawn(const PtyTerminal& term) { return static_cast<bool>(checkBar(term)); }

// Looks at row 1 alone, the middle row of the bar that holds the labels; reverse video elsewhere
// on the screen does not count.
bool barHighlighted(const PtyTerminal& term) {
  for (int col = 0; col < term.cols(); ++col) {
    if (term.reversed(1, col)) {
      return true;
    }
  }
  return false;
}

// Asks only whether the lines are there; where they stand is for checkPage to verify.
bool pageShown(const PtyTerminal& term) {
  return std::all_of(kPageLines.begin(), kPageLines.end(),
                     [&term](std::string_view line) { return term.contains(line); });
}

bool pageAbsent(const PtyTerminal& term) {
  return std::none_of(kPageLines.begin(), kPageLines.end(),
                      [&term](std::string_view line) { return term.contains(line); });
}

::testing::AssertionResult checkPage(const PtyTerminal& term) {
  // The page follows the three bar rows directly, one centred line each; the rest stays blank.
  for (int r = 3; r < term.rows(); ++r) {
    // Row 3 maps to the first page line and row 5 to the third; from row 6 on the index is past
    // the array and the row must be blank. On a screen of five rows the loop ends after two lines,
    // and the third goes unchecked.
    const auto index = static_cast<std::size_t>(r - 3);
    const auto cells = splitCells(term.row(r));
    if (index < kPageLines.size()) {
      auto centred = centredIn(kPageLines[index], cells, 0, static_cast<int>(cells.size()));
      if (!centred) {
        return withScreen(centred << " (row " << r << ")", term);
      }
    } else if (!isBlank(term.row(r))) {
      return withScreen(::testing::AssertionFailure() << "row " << r << " is not blank", term);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TabScreen::start(int cols, int rows, JobControl jobs, HangUp leader) {
  // Calling start again replaces the terminal: the new one is constructed first, then the old one
  // is destroyed, and its destructor stops its program and checks its sanitizer reports.
  term_ = std::make_unique<CheckedTerminal>(QUORVEL_TEST_PROGRAM, cols, rows, jobs, leader);
  return firstFrame();
}

::testing::AssertionResult TabScreen::start(const char* launcher, HangUp leader) {
  term_ = std::make_unique<CheckedTerminal>(launcher, 80, 24, JobControl::kDirect, leader);
  return firstFrame();
}

::testing::AssertionResult TabScreen::firstFrame() {
  if (term_->waitFor(barDrawn, kWait)) {
    return ::testing::AssertionSuccess();
  }
  // The wait saw only a bool, so checkBar runs once more on the final screen to say what is wrong
  // with it.
  return ::testing::AssertionFailure()
         << "no bar on the first frame: " << checkBar(*term_).message();
}

::testing::AssertionResult TabScreen::waitPage(bool shown) {
  if (term_->waitFor(shown ? pageShown : pageAbsent, kWait)) {
    return ::testing::AssertionSuccess();
  }
  return withScreen(::testing::AssertionFailure()
                        << "the page did not " << (shown ? "appear" : "disappear"),
                    *term_);
}

// The marker is a mouse drag across the bar, from the corner of its frame, where no button is,
// to the opposite corner: FTXUI selects the text under it and draws that in reverse video. No key
// of the program has such an effect and the selection hides none of theirs, while the program
// handles its input in order: once the highlight shows, everything sent before has been handled
// and drawn. A click on a blank cell then shrinks the selection to that cell, which holds no text.
::testing::AssertionResult TabScreen::pageStays(bool shown) {
  // The bar is required along with the page state, so a frame that loses or damages the bar fails
  // as well.
  return drawsNothingElse(
      [shown](const PtyTerminal& screen) {
        return barDrawn(screen) && (shown ? pageShown(screen) : pageAbsent(screen));
      },
      shown ? "the page shown" : "the page absent");
}

::testing::AssertionResult TabScreen::drawsNothingElse(
    const std::function<bool(const PtyTerminal&)>& screen, std::string_view what) {
  auto& t = *term_;
  // A highlight left from before would end the wait below at once, before the program had handled
  // the marker.
  if (barHighlighted(t)) {
    return withScreen(::testing::AssertionFailure() << "the bar is highlighted already", t);
  }
  // Mouse positions count from 1 while rows and columns of the screen count from 0, so row 3 here
  // is the bar's bottom border, row 2 in checkBar.
  t.mousePress(1, 1);
  t.mouseRelease(t.cols(), 3);
  std::string changed;  // the first screen that differed, if any
  // The condition also records: it tests each screen it is given before looking for the highlight,
  // so the highlighted frame is tested too. It keeps the first deviation and goes on waiting for
  // the marker.
  const bool marked = t.waitFor(
      [&](const PtyTerminal& shown) {
        if (changed.empty() && !screen(shown)) {
          changed = shown.screenText();
        }
        return barHighlighted(shown);
      },
      kWait);
  // Comes ahead of the test of `marked`, so a deviation is reported whether the highlight arrived
  // or not.
  if (!changed.empty()) {
    return ::testing::AssertionFailure()
           << "the screen should have stayed with " << what << ", but became:\n"
           << changed;
  }
  if (!marked) {
    return withScreen(
        ::testing::AssertionFailure()
            << (t.running() ? "the marker drag drew no highlight" : "the program ended"),
        t);
  }
  // Clears the selection, so that a later call of this method does not stop at its first check.
  t.click(1, t.rows());
  if (!t.waitFor([](const PtyTerminal& shown) { return !barHighlighted(shown); }, kWait)) {
    return withScreen(::testing::AssertionFailure() << "the highlight did not go", t);
  }
  // The wait above looked only at the highlight, so the screen left after it needs its own test.
  if (!screen(t)) {
    return withScreen(::testing::AssertionFailure() << "the screen changed with the highlight", t);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TabScreen::showPage() {
  // If the page is shown already, the wait is satisfied at once and says nothing about the key.
  term_->send("t");
  return waitPage(true);
}

::testing::AssertionResult TabScreen::terminalRestored(bool with_report) {
  auto& t = *term_;
  // Checked first because the text checks further down are meant for the main screen.
  if (t.altScreen()) {
    return withScreen(::testing::AssertionFailure() << "still on the alternate screen", t);
  }
  if (t.mouseMode() != 0) {
    return ::testing::AssertionFailure()
           << "mouse reporting still on (mode " << t.mouseMode() << ")";
  }
  if (!t.cursorVisible()) {
    return ::testing::AssertionFailure() << "cursor left hidden";
  }
  const termios now = t.currentModes();
  if (!sameModes(t.initialModes(), now)) {
    return ::testing::AssertionFailure()
           << "terminal modes not restored\nbefore: " << describeModes(t.initialModes())
           << "\nafter:  " << describeModes(now);
  }
  // Looks for three traces of the tab screen: a border corner, the first label and any of the page
  // lines.
  if (t.contains("╭") || t.contains("t Testing") || !pageAbsent(t)) {
    return withScreen(::testing::AssertionFailure() << "the tab screen is still visible", t);
  }
  if (!with_report) {
    return ::testing::AssertionSuccess();
  }
  // The main screen shows the report again, as much of it as fits.
  const auto rows = t.screenRows();
  auto expected = expectedReportLines();
  // Brings the expected lines into the form the rows are compared in: cut to the terminal's width,
  // then trimmed. The cut counts bytes, which equal columns for ASCII text.
  for (auto& line : expected) {
    line = trim(line.substr(0, static_cast<std::size_t>(t.cols())));
  }
  const auto first = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
    return trim(row) == expected.front();
  });
  // At most ten lines are compared. If the report starts at row 16 of 24, only 8 rows remain and
  // the check fails; on a screen of 6 rows it has to start at the top. Without a match the
  // distance is 0.
  const auto visible = std::min<std::ptrdiff_t>(rows.end() - first, 10);
  if (first == rows.end() || visible < std::min<std::ptrdiff_t>(t.rows(), 10)) {
    return withScreen(::testing::AssertionFailure() << "the report is not on the main screen", t);
  }
  // The index reaches visible - 1, at most 9, so the expected report needs at least that many
  // lines.
  for (std::ptrdiff_t i = 0; i < visible; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (trim(*(first + i)) != expected[index]) {
      return withScreen(::testing::AssertionFailure()
                            << "report line " << i << " '" << expected[index] << "' not on screen",
                        t);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TabScreen::leavesCleanly(bool with_report) {
  // No status means that the time ran out with the program still there; the thread report then
  // helps to show where it hangs.
  const auto status = term_->waitExit(kWait);
  if (!status) {
    return withScreen(::testing::AssertionFailure() << "the program did not end; its threads:\n"
                                                    << term_->threadsReport(),
                      *term_);
  }
  if (auto exited = exitedWithZero(*status); !exited) {
    return withScreen(exited, *term_);
  }
  return terminalRestored(with_report);
}

}  // namespace quorvel::terminal
