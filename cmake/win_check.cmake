# The Windows build check inside the Linux build: win/ is configured with the mingw-w64 toolchain as
# a project of its own in <build>/win, rebuilt with every build, and its Wine tests join this build's
# ctest run. Off when the cross compiler or Wine is missing (scripts/setup installs both).
option(VELKARO_WIN_CHECK "Cross-build the Win32 files and run their tests under Wine" ON)
if(NOT VELKARO_WIN_CHECK OR WIN32)
  return()
endif()
find_program(VELKARO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
find_program(VELKARO_WINE wine)
find_program(VELKARO_XVFB Xvfb)
if(NOT VELKARO_MINGW_CXX OR NOT VELKARO_WINE OR NOT VELKARO_XVFB)
  message(WARNING "Windows build check off: needs g++-mingw-w64-x86-64, wine64 and xvfb (scripts/setup)")
  return()
endif()

include(ExternalProject)
set(win_binary_dir ${CMAKE_BINARY_DIR}/win)
set(win_cmake_args
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
  -DCMAKE_BUILD_TYPE=Debug
  -DVELKARO_VERSION_NAME=${VELKARO_VERSION_NAME}
  -DVELKARO_BUILD_NUMBER=${VELKARO_BUILD_NUMBER})
if(CCACHE_PROGRAM)
  list(APPEND win_cmake_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
ExternalProject_Add(win_check
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/win
  BINARY_DIR ${win_binary_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${win_cmake_args}
  # A handful of small files: one job keeps the shared machine's budget while the main build runs.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${win_binary_dir} -j1
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON)

# ctest reads the Windows tests from the sub-build once it exists.
file(WRITE ${CMAKE_BINARY_DIR}/win_tests.cmake
  "if(EXISTS \"${win_binary_dir}/CTestTestfile.cmake\")\n  include(\"${win_binary_dir}/CTestTestfile.cmake\")\nendif()\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/win_tests.cmake)
