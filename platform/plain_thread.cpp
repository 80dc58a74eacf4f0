/*
 * Runs a function on a pthread whose start data lives in the PlainThread itself, so the object
 * must outlast the thread; the destructor's Join sees to that.
 */
#include "platform/plain_thread.h"

#include <pthread.h>

#include <type_traits>

namespace tunelark {

static_assert(std::is_same_v<pthread_t, unsigned long>, "a thread's handle is an unsigned long");

PlainThread::~PlainThread() {
    Join();
}

void* PlainThread::Enter(void* self) {
    const PlainThread& thread = *static_cast<const PlainThread*>(self);
    thread.run_(thread.argument_);
    return nullptr;
}

bool PlainThread::Start(void (*run)(void*), void* argument) {
    if (started_) return false;
    run_ = run;
    argument_ = argument;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t handle{};
    started_ = ::pthread_create(&handle, &attributes, &PlainThread::Enter, this) == 0;
    ::pthread_attr_destroy(&attributes);
    // The new thread may already be running here; Enter reads only run_ and argument_, set before
    // pthread_create.
    if (started_) handle_ = handle;
    return started_;
}

void PlainThread::Join() {
    if (!started_) return;
    ::pthread_join(handle_, nullptr);
    // Makes a second Join do nothing and allows another Start.
    started_ = false;
}

}  // namespace tunelark
