# The Mac build for arm64 from Linux; see macos/zig-toolchain.cmake.
set(QUILLFROST_MACOS_PROCESSOR arm64)
include(${CMAKE_CURRENT_LIST_DIR}/macos/zig-toolchain.cmake)
