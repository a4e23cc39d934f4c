// Per-thread state of a library that may be loaded at run time. It lives in
// thread keys, not in thread_local variables. On POSIX, thread-specific
// data: the dynamic thread-local storage of a library that dlopen loaded is
// what leak checkers walk least reliably (LeakSanitizer's tracer can fault
// on it). On Windows, fibre-local storage, whose callback releases a value
// when its thread ends: MinGW's thread_local variables are emulated, and
// the emulation may free one's storage before its destructor runs. Each
// thread's value is made on its first use and released when the thread
// ends; on POSIX a value made by a thread that never ends stays reachable
// from the registry.
#ifndef ORZU_PORTABLE_PER_THREAD_H
#define ORZU_PORTABLE_PER_THREAD_H

#include <memory>
#include <new>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>

#include <mutex>
#include <unordered_set>
#endif

namespace orzu {

template <typename T>
class PerThread {
public:
#if defined(_WIN32)
    PerThread() : key_(FlsAlloc(&PerThread::release)) {}
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    // This thread's value; may throw std::bad_alloc on a thread's first use.
    T& get() {
        if (void* mine = FlsGetValue(key_)) {
            return *static_cast<T*>(mine);
        }
        std::unique_ptr<T> made(new T());
        if (!FlsSetValue(key_, made.get())) {
            throw std::bad_alloc();  // no key, or no room for this thread's slot
        }
        return *made.release();
    }

private:
    static void WINAPI release(void* value) { delete static_cast<T*>(value); }

    DWORD key_;
#else
    PerThread() { pthread_key_create(&key_, &PerThread::release); }
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    // This thread's value; may throw std::bad_alloc on a thread's first use.
    T& get() {
        if (void* mine = pthread_getspecific(key_)) {
            return *static_cast<T*>(mine);
        }
        std::unique_ptr<T> made(new T());
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            registry().values.insert(made.get());
        }
        pthread_setspecific(key_, made.get());
        return *made.release();
    }

private:
    struct Registry {
        std::mutex mutex;
        std::unordered_set<T*> values;
    };
    // Never destroyed: threads may end while the process exits.
    static Registry& registry() {
        static Registry* r = new Registry;
        return *r;
    }
    static void release(void* value) {
        T* mine = static_cast<T*>(value);
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            registry().values.erase(mine);
        }
        delete mine;
    }

    pthread_key_t key_;
#endif
};

}  // namespace orzu

#endif  // ORZU_PORTABLE_PER_THREAD_H
