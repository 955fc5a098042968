#pragma once
// The tab screen's hold on the terminal: its loop runs in the terminal's screen modes, and
// whatever ends it, or stops it, the terminal goes back to the shell as it was.

#include <ftxui/component/component_base.hpp>
#include <ftxui/component/screen_interactive.hpp>

namespace tty {

// Runs the loop of `screen` on `component` until `leaving` is set after a turn, the screen's own
// loop ends, a signal ends it or the terminal hangs up; then hands the terminal back. SIGHUP and
// SIGQUIT then end the program, by that signal. Standard input must be a terminal.
void runScreenLoop(ftxui::ScreenInteractive& screen, const ftxui::Component& component,
                   const bool& leaving);

}  // namespace tty
