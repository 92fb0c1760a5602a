# The Windows build check inside the Linux build: win/ is configured with the mingw-w64 toolchain as
# a project of its own in <build>/win, rebuilt with every build, and its Wine tests join this build's
# ctest run. Off when the cross compiler or Wine is missing (scripts/setup installs both).
option(VELKARO_WIN_CHECK "Cross-build the Win32 files and run their tests under Wine" ON)
# A person of a voice room without the window, for the Wine room test (win/voice-room-test): built
# on both systems, the Linux one is the other side of the Windows one.
add_executable(velkaro_voice_peer ${PROJECT_SOURCE_DIR}/win/tools/voice_peer.cpp)
target_link_libraries(velkaro_voice_peer PRIVATE app)
if(WIN32)
  add_dependencies(velkaro_voice_peer velkaro_voice)
else()
  target_link_libraries(velkaro_voice_peer PRIVATE velkaro_voice)
endif()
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

# The Windows program itself, with Qt for Windows: the whole project cross-built against the
# toolchain of scripts/win-toolchain (scripts/test makes it and passes its folder), staged as
# <build>/win/stage/Velkaro, its core tests and the Wine test of the program joining this run.
set(VELKARO_WIN_TOOLCHAIN "$ENV{VELKARO_WIN_TOOLCHAIN}" CACHE PATH "scripts/win-toolchain's folder (empty: no Windows program)")
set(win_app_binary_dir ${CMAKE_BINARY_DIR}/win-app)
set(win_test_dirs ${win_binary_dir})
if(VELKARO_WIN_TOOLCHAIN AND EXISTS "${VELKARO_WIN_TOOLCHAIN}/.velkaro-toolchain")
  set(win_app_args
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-qt.cmake
    -DVELKARO_WIN_TOOLCHAIN=${VELKARO_WIN_TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
    -DVELKARO_VERSION_NAME=${VELKARO_VERSION_NAME}
    -DVELKARO_BUILD_NUMBER=${VELKARO_BUILD_NUMBER}
    -DVELKARO_DEFAULT_SERVER=${VELKARO_DEFAULT_SERVER}
    -DVELKARO_STAGE_DIR=${win_binary_dir}/stage/Velkaro
    -DVELKARO_LINUX_DEVSERVER=$<TARGET_FILE:velkaro-devserver>
    -DVELKARO_LINUX_VOICE_PEER=$<TARGET_FILE:velkaro_voice_peer>)
  if(CCACHE_PROGRAM)
    list(APPEND win_app_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
  endif()
  # The jobs the outer build was given (scripts/build passes VELKARO_JOBS), else every core.
  set(win_app_jobs "$ENV{VELKARO_JOBS}")
  if(NOT win_app_jobs)
    include(ProcessorCount)
    ProcessorCount(win_app_jobs)
  endif()
  ExternalProject_Add(win_app
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${win_app_binary_dir}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS ${win_app_args}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${win_app_binary_dir} -j${win_app_jobs}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS velkaro-devserver velkaro_voice_peer
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON)
  # Its tests' own folder: the project's top file names its folders relative to itself, which an
  # included file would take as relative to this build.
  list(APPEND win_test_dirs ${win_app_binary_dir}/tests)
elseif(VELKARO_WIN_TOOLCHAIN)
  message(WARNING "VELKARO_WIN_TOOLCHAIN=${VELKARO_WIN_TOOLCHAIN} holds no toolchain: the Windows program is not built (scripts/win-toolchain)")
endif()

# ctest reads the Windows tests from the sub-builds once they exist.
set(win_tests "")
foreach(dir IN LISTS win_test_dirs)
  string(APPEND win_tests "if(EXISTS \"${dir}/CTestTestfile.cmake\")\n  include(\"${dir}/CTestTestfile.cmake\")\nendif()\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/win_tests.cmake "${win_tests}")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/win_tests.cmake)
