#pragma once

// Hand-offs whose ordering lives inside a library built without
// ThreadSanitizer (Qt's event queue: its mutex is a futex the sanitizer cannot
// see). The sender releases the object it hands over, the receiver acquires
// it before it reads; both compile to nothing outside a ThreadSanitizer
// build.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
inline void AnnotateHandOff(const void* object)
{
    __tsan_release(const_cast<void*>(object));
}
inline void AnnotateTakeOver(const void* object)
{
    __tsan_acquire(const_cast<void*>(object));
}
#else
inline void AnnotateHandOff(const void*) {}
inline void AnnotateTakeOver(const void*) {}
#endif
