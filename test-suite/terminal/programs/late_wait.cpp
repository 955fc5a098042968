// Preloaded into the program: every wait on a condition variable starts late. It sleeps first,
// still holding the waiter's mutex, and only then waits. Whatever wakes the waiter without
// taking that mutex in the meantime is missed, every time, where it is otherwise missed once in
// many thousand runs.
#include <ctime>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*);

}  // namespace

extern "C" int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is untyped
  static const auto real = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "pthread_cond_wait"));
  // Longer than FTXUI's input and animation threads take to finish once told to.
  const timespec late{0, 100'000'000};
  nanosleep(&late, nullptr);
  return real(cond, mutex);
}
