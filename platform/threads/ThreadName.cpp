#include "platform/threads/ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace aurel {

void nameCurrentThread(const char* name)
{
    constexpr size_t kMaxNameBytes = 15; // the kernel's limit without the terminator
    char cut[kMaxNameBytes + 1] = {};
    std::strncpy(cut, name, kMaxNameBytes);
    (void)::pthread_setname_np(::pthread_self(), cut);
}

} // namespace aurel
