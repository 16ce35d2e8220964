# The Mac build for x86_64 from Linux; see macos/zig-toolchain.cmake.
set(QUILLFROST_MACOS_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/macos/zig-toolchain.cmake)
