#pragma once
// Counts the heap allocations (malloc, calloc, realloc, new) that the
// calling thread makes while a counter is alive, through the sanitizer's
// allocation hooks; C libraries such as libsoxr are counted too. Only the
// AddressSanitizer build has the hooks: elsewhere available() is false and
// the tests that need it skip.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace ov::test {

class AllocationCounter {
public:
    AllocationCounter()
    {
        installOnce();
        counting() = true;
        allocations() = 0;
    }
    ~AllocationCounter() { counting() = false; }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const { return allocations(); }

    static bool available()
    {
#if defined(__SANITIZE_ADDRESS__)
        return true;
#else
        return false;
#endif
    }

private:
    static bool& counting()
    {
        static thread_local bool value = false;
        return value;
    }
    static std::size_t& allocations()
    {
        static thread_local std::size_t value = 0;
        return value;
    }
    static void installOnce()
    {
#if defined(__SANITIZE_ADDRESS__)
        [[maybe_unused]] static const int installed = __sanitizer_install_malloc_and_free_hooks(
            [](const volatile void*, std::size_t) {
                if (counting())
                    ++allocations();
            },
            [](const volatile void*) {});
#endif
    }
};

} // namespace ov::test
