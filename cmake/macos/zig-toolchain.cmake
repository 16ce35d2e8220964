# The Mac build from Linux: macOS 11 on one processor, compiled and linked by zig 0.11 (clang 16,
# libc++ 16 as in Xcode 15, the macOS C headers and libSystem it carries), which scripts/setup
# installs. Included by macos-x86_64.cmake and macos-arm64.cmake, which name the processor: one
# build tree per processor, joined into one universal program afterwards, since zig builds for
# one target at a time. For that reason CMAKE_OSX_ARCHITECTURES and CMAKE_OSX_SYSROOT stay empty
# (zig refuses -arch and has no SDK); a build on a Mac with Apple's clang uses neither file.
#
# CMAKE_FIND_ROOT_PATH names the install folders of the libraries scripts/macos/build-libraries
# makes (one per library); headers, libraries, packages and pkg-config files are looked up in
# them alone, so that no Linux header or library of this machine reaches the Mac build.

set(CMAKE_SYSTEM_NAME Darwin)
# Darwin 20 is macOS 11.
set(CMAKE_SYSTEM_VERSION 20.0)
set(CMAKE_SYSTEM_PROCESSOR ${QUILLFROST_MACOS_PROCESSOR})

if(QUILLFROST_MACOS_PROCESSOR STREQUAL "arm64")
  set(_quillfrost_zig_arch aarch64)
else()
  set(_quillfrost_zig_arch ${QUILLFROST_MACOS_PROCESSOR})
endif()
set(_quillfrost_bin ${CMAKE_CURRENT_LIST_DIR}/bin)
set(CMAKE_C_COMPILER ${_quillfrost_bin}/${_quillfrost_zig_arch}-macos-cc)
set(CMAKE_CXX_COMPILER ${_quillfrost_bin}/${_quillfrost_zig_arch}-macos-c++)
set(CMAKE_AR ${_quillfrost_bin}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_quillfrost_bin}/zig-ranlib CACHE FILEPATH "")
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")

# zig's debug default adds UBSan checks that need its own runtime. Its libc++ is built without
# Apple's availability marks; with them back, a call that macOS 11's libc++ lacks fails here as
# it does in Xcode.
set(CMAKE_C_FLAGS_INIT "-fno-sanitize=all")
set(CMAKE_CXX_FLAGS_INIT "-fno-sanitize=all -U_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS")

# Apple's frameworks and libobjc come from the text stubs in cmake/macos/stubs (see CMakeLists.txt).
set(QUILLFROST_MACOS_STUBS ON)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the libraries' own files, never this machine's. The environment is the
# process's own, and CMake's compiler checks read this file again without the libraries: they
# leave it as the project set it.
if(CMAKE_FIND_ROOT_PATH)
  set(_quillfrost_pkg_config_folders "")
  foreach(_quillfrost_root IN LISTS CMAKE_FIND_ROOT_PATH)
    list(APPEND _quillfrost_pkg_config_folders ${_quillfrost_root}/lib/pkgconfig ${_quillfrost_root}/share/pkgconfig)
  endforeach()
  string(REPLACE ";" ":" _quillfrost_pkg_config_folders "${_quillfrost_pkg_config_folders}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_quillfrost_pkg_config_folders}")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
