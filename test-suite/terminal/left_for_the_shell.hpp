#pragma once

// What a program leaves for the shell that holds the terminal after it, while the pointer keeps
// moving over the screen: the terminal sends motion reports until it has processed the program's
// "mouse off", which over a slow link comes late.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "pty_terminal.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {

inline constexpr int kReportsBeforeLeaving = 25;  // the stream is under way, the program reads it

inline std::string printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\x1b') {
      out += "\\e";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// Sets the far end up and waits until reports stream in.
inline ::testing::AssertionResult pointerMoving(PtyTerminal& t, Millis lag) {
  t.holdSlave();
  t.setLag(lag);
  t.streamMotion(true);
  const bool moving = t.waitFor(
      [](const PtyTerminal& term) { return term.motionReportsSent() >= kReportsBeforeLeaving; },
      kWait);
  if (!moving) {
    return ::testing::AssertionFailure() << "only " << t.motionReportsSent()
                                         << " motion reports sent, mouse mode " << t.mouseMode();
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult nothingLeftForTheShell(PtyTerminal& t) {
  const std::string queued = t.takeQueuedInput();
  if (!queued.empty()) {
    return ::testing::AssertionFailure()
           << queued.size() << " bytes left queued for the shell: " << printable(queued);
  }
  const std::string echoed = t.echoedReport();
  if (!echoed.empty()) {
    return ::testing::AssertionFailure() << "a mouse report was echoed: " << printable(echoed);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quorvel::terminal
