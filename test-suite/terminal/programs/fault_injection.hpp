#pragma once

// What the injector preloaded into the program (fault_injector.cpp) and the tests that start it
// through a launcher (fault_launcher.cpp) agree on.

namespace quorvel::terminal::fault {

// Names the fault; the launcher sets it.
inline constexpr const char* kVariable = "QUORVEL_FAULT";

// A write through a null pointer, or abort(), on the main thread once it next waits for FTXUI's
// queue, or on FTXUI's input thread in the read that brings the trigger.
inline constexpr const char* kMainNullWrite = "main-null-write";
inline constexpr const char* kMainAbort = "main-abort";
inline constexpr const char* kInputNullWrite = "input-null-write";
// A write through a null pointer on the thread that reads the terminal itself, not standard input
// (the input relay), in the read that brings the trigger.
inline constexpr const char* kRelayNullWrite = "relay-null-write";
// Recursion without end on the main thread once it next waits for FTXUI's queue after the trigger:
// the stack runs out, and the fault's handler has no stack left to run on but an alternate one.
inline constexpr const char* kMainStackOverflow = "main-stack-overflow";
// A write through a null pointer on the main thread as it writes the first frame after a resume:
// the first output that holds the frame's top left corner once the program has switched to the
// alternate screen a second time. No trigger: Ctrl+Z and SIGCONT lead there.
inline constexpr const char* kResumedFrameNullWrite = "resumed-frame-null-write";
// Every change of the terminal's modes that turns echo off takes kSlowEchoOff longer, once made:
// the moments just after the program has changed the terminal last long enough to be hit.
inline constexpr const char* kSlowEchoOff = "slow-echo-off";
inline constexpr int kSlowEchoOffMs = 300;

// The change of the terminal's modes that turns echo back on, the hand-back's last step, first
// writes kLeavingMark to the terminal, then waits kSlowMs before it is made: the hand-back's last
// moments last long enough to be hit, and the mark tells when they have come.
inline constexpr const char* kSlowLeave = "slow-leave";
inline constexpr int kSlowMs = 300;
// An operating system command that no terminal knows, which libvterm ignores.
inline constexpr const char* kLeavingMark = "\x1b]5379;leaving\x07";
// Each read of standard input, FTXUI's, waits kSlowInputMs first: a reader that falls behind a
// paste, so that the terminal must hold back what it has not taken.
inline constexpr const char* kSlowInput = "slow-input";
inline constexpr int kSlowInputMs = 1;
// Each mutex the main thread locks takes kSlowEventsUs longer, FTXUI's queue's among them, which it
// locks for each event it takes: a loop that handles its input more slowly than it comes, as on
// a busy machine.
inline constexpr const char* kSlowEvents = "slow-events";
inline constexpr int kSlowEventsUs = 200;
// Once the trigger has come, the main thread's next lock of a mutex takes kSlowTurnMs: the turn of
// the loop that takes it lasts long enough for FTXUI to give up waiting for the rest of a sequence
// that it has the start of.
inline constexpr const char* kSlowTurn = "slow-turn";
inline constexpr int kSlowTurnMs = 300;
// Each read of the terminal on the main thread, the hand-back's, waits kSlowReadsUs first: a
// program that reads what the terminal has queued slowly, as on a busy machine.
inline constexpr const char* kSlowReads = "slow-reads";
inline constexpr int kSlowReadsUs = 200;

// The first read of the terminal that finds it hung up fails with EIO rather than reading
// end-of-file, as a read does that comes while the kernel hangs a terminal up: it marks the
// terminal's side "other side closed", wakes its readers, and only then hangs it up.
inline constexpr const char* kErrorOnHangUp = "error-on-hang-up";

// The key that raises the fault: one the program does not bind, so it changes nothing by itself.
inline constexpr char kTrigger = '!';

// The exit status of a program whose trigger came on another thread than the fault is meant for.
inline constexpr int kWrongThread = 86;

}  // namespace quorvel::terminal::fault
