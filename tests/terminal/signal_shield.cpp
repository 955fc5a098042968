#include "signal_shield.hpp"

#include <atomic>
#include <csignal>

namespace tty {
namespace {

std::atomic<int> shields{0};

}  // namespace

SignalShield::SignalShield() { shields.fetch_add(1); }

SignalShield::~SignalShield() { shields.fetch_sub(1); }

}  // namespace tty

// In this file, with the members above that the screen loop calls, so that a static link takes it
// whenever it takes them. The C library's declaration names its parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" sighandler_t signal(int number, sighandler_t handler) noexcept {
  struct sigaction found {};
  if (tty::shields.load() > 0) {
    return sigaction(number, nullptr, &found) == 0 ? found.sa_handler : SIG_ERR;
  }
  // As glibc's: the handler stays, the signal is blocked while it runs, and calls it cuts short
  // are restarted.
  struct sigaction wanted {};
  wanted.sa_handler = handler;
  sigemptyset(&wanted.sa_mask);
  sigaddset(&wanted.sa_mask, number);
  wanted.sa_flags = SA_RESTART;
  return sigaction(number, &wanted, &found) == 0 ? found.sa_handler : SIG_ERR;
}
