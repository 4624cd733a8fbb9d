/*
 * Sets and reads the calling thread's name through pthreads.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace brivane_platform {

void set_current_thread_name(std::string_view name) {
  // Linux allows 15 bytes plus the terminator and refuses a longer name altogether.
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char buffer[64] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace brivane_platform
