#pragma once
// Names the calling thread (at most 15 bytes are kept), so that per-thread figures such as
// /proc/PID/task/TID/stat say which thread they are.
#include <pthread.h>

namespace util {

inline void name_this_thread(const char* name) { (void)pthread_setname_np(pthread_self(), name); }

}  // namespace util
