# The 32-bit test builds and test programs, which the suite runs under 32-bit
# Wine: the deliverables' toolchain with the posix thread model, since GoogleTest
# needs std::mutex.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake")
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
