// The shipped programs use no exceptions: they are built without them, and the
// few places where the C++ runtime would throw (an allocation that fails, a
// string grown past its maximum) end the process at once instead, which is
// what an exception that nobody catches would do, and so does a failed check
// of the runtime's own. This keeps the runtime's
// exception machinery, its unwinder and its name demangler out of the programs.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void Fail() {
    ::ExitProcess(3);  // what abort() gives; abort() would also write to stderr
}

void* Allocate(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) Fail();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace std {
void __throw_bad_alloc() { Fail(); }
void __throw_bad_array_new_length() { Fail(); }
void __throw_length_error(const char*) { Fail(); }
void __throw_logic_error(const char*) { Fail(); }
void __throw_out_of_range(const char*) { Fail(); }
void __throw_out_of_range_fmt(const char*, ...) { Fail(); }
void __throw_invalid_argument(const char*) { Fail(); }
// A failed check of the runtime's own (an index out of range, say).
void __glibcxx_assert_fail(const char*, int, const char*, const char*) noexcept { Fail(); }
}  // namespace std

extern "C" void __cxa_pure_virtual() { Fail(); }
