# Cross-compiling the Windows program with Qt: Debian's mingw-w64 (posix threads) against the
# toolchain that scripts/win-toolchain made (VELKARO_WIN_TOOLCHAIN, its folder). The program links
# the compiler's run-time DLLs like the toolkit does, so one C++ run-time serves the whole process;
# the pure Win32 program velkaro.exe alone is linked statically (host/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELKARO_MINGW_TRIPLE x86_64-w64-mingw32)

if(NOT VELKARO_WIN_TOOLCHAIN)
  set(VELKARO_WIN_TOOLCHAIN "$ENV{VELKARO_WIN_TOOLCHAIN}")
endif()
if(NOT VELKARO_WIN_TOOLCHAIN OR NOT EXISTS "${VELKARO_WIN_TOOLCHAIN}/.velkaro-toolchain")
  message(FATAL_ERROR "VELKARO_WIN_TOOLCHAIN names no toolchain (\"${VELKARO_WIN_TOOLCHAIN}\"): run scripts/win-toolchain")
endif()
# Passed on to try_compile projects, which read this file again.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELKARO_WIN_TOOLCHAIN)

find_program(CMAKE_C_COMPILER NAMES ${VELKARO_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELKARO_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELKARO_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VELKARO_MINGW_TRIPLE} ${VELKARO_WIN_TOOLCHAIN})
set(CMAKE_PREFIX_PATH ${VELKARO_WIN_TOOLCHAIN})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's moc, rcc and uic: the same Qt version as the toolkit.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
