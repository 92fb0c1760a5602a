# The Windows program's folder, built by the root project when it is configured for Windows with
# cmake/mingw-w64-qt.cmake (cmake/win_check.cmake does that inside the Linux build, or
# scripts/win-build by itself). It holds the program, the app library with its modules, and what
# they need of the toolchain and nothing more: the DLLs they import (found by reading their import
# tables, so that nothing is shipped that nothing loads), the toolkit's plug-ins the app uses and the
# toolkit's Chinese translation, at the places app/services/win_layout.h names.
set(VELKARO_STAGE_DIR "${CMAKE_BINARY_DIR}/stage/Velkaro" CACHE PATH "The Windows program's folder")
find_program(VELKARO_MINGW_OBJDUMP NAMES ${VELKARO_MINGW_TRIPLE}-objdump REQUIRED)
find_program(VELKARO_MINGW_STRIP NAMES ${VELKARO_MINGW_TRIPLE}-strip REQUIRED)

# Plug-ins: the platform, the styles the app may draw with, the image formats of its assets and
# the server's pictures, and TLS by the system's own Schannel.
set(VELKARO_WIN_PLUGINS
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  imageformats/qico.dll imageformats/qjpeg.dll imageformats/qgif.dll
  tls/qschannelbackend.dll)
list(JOIN VELKARO_WIN_PLUGINS "|" VELKARO_WIN_PLUGINS_ARG)
# GStreamer's plug-ins for the voice module: the elements of its pipelines, those webrtcbin builds
# inside itself (the RTP session, ICE, DTLS, SRTP, SCTP) and both of Windows' sound interfaces.
set(VELKARO_WIN_MEDIA_PLUGINS
  libgstcoreelements.dll libgstapp.dll libgstaudioconvert.dll libgstaudioresample.dll libgstaudiomixer.dll
  libgstaudiotestsrc.dll libgstvolume.dll libgstlevel.dll libgstopus.dll libgstrtp.dll libgstrtpmanager.dll
  libgstwebrtc.dll libgstnice.dll libgstdtls.dll libgstsrtp.dll libgstsctp.dll
  libgstwasapi.dll libgstdirectsound.dll libgstautodetect.dll)
list(JOIN VELKARO_WIN_MEDIA_PLUGINS "|" VELKARO_WIN_MEDIA_PLUGINS_ARG)
set(VELKARO_TOOLKIT_TRANSLATION /usr/share/qt6/translations/qtbase_zh_CN.qm)
if(NOT EXISTS ${VELKARO_TOOLKIT_TRANSLATION})
  message(FATAL_ERROR "${VELKARO_TOOLKIT_TRANSLATION} is missing: run scripts/setup (qt6-translations-l10n)")
endif()

set(win_layout_header ${PROJECT_SOURCE_DIR}/app/services/win_layout.h)
file(GLOB stage_assets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/assets/*/*)
set(stage_stamp ${CMAKE_BINARY_DIR}/win_stage.stamp)
add_custom_command(OUTPUT ${stage_stamp}
  COMMAND ${CMAKE_COMMAND} -DLAYOUT=${win_layout_header} -DASSET_SOURCE=${PROJECT_SOURCE_DIR}/app
          -DPROGRAM=$<TARGET_FILE:velkaro> -DAPP_LIBRARY=$<TARGET_FILE:app>
          "-DMODULES=$<TARGET_FILE:velkaro_voice>|$<TARGET_FILE:velkaro_package>"
          -DTOOLCHAIN=${VELKARO_WIN_TOOLCHAIN} "-DPLUGINS=${VELKARO_WIN_PLUGINS_ARG}"
          "-DMEDIA_PLUGINS=${VELKARO_WIN_MEDIA_PLUGINS_ARG}"
          -DTRANSLATION=${VELKARO_TOOLKIT_TRANSLATION} -DOBJDUMP=${VELKARO_MINGW_OBJDUMP}
          -DSTRIP=${VELKARO_MINGW_STRIP}
          -DOUT=${VELKARO_STAGE_DIR} -P ${PROJECT_SOURCE_DIR}/win/stage.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${stage_stamp}
  DEPENDS velkaro app velkaro_voice velkaro_package ${PROJECT_SOURCE_DIR}/win/stage.cmake ${win_layout_header}
          ${stage_assets}
  COMMENT "Staging the Windows program's folder in ${VELKARO_STAGE_DIR}"
  VERBATIM)
add_custom_target(velkaro_stage ALL DEPENDS ${stage_stamp})

# The Wine test of the staged program (win/program-test), when the Linux build's development
# server is there to run it against (cmake/win_check.cmake passes it).
set(VELKARO_LINUX_DEVSERVER "" CACHE FILEPATH "The Linux build's velkaro-devserver, for the Wine test of the program")
if(VELKARO_BUILD_TESTS)
  add_executable(velkaro_tray_poke ${PROJECT_SOURCE_DIR}/win/tools/tray_poke_win.cpp)
  target_compile_definitions(velkaro_tray_poke PRIVATE UNICODE _UNICODE)
  target_link_options(velkaro_tray_poke PRIVATE -municode -static)
endif()
