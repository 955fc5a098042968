#pragma once

// The exit status of the non-blocking launcher (nonblocking_launcher.cpp) when the program it ran
// left the terminal's file blocking.
namespace quorvel::terminal {
inline constexpr int kLeftBlocking = 87;
}  // namespace quorvel::terminal
