# The voice room under Wine (win/voice-room-test): the staged program's voice module, GStreamer and
# plug-ins against the Linux build's voice peer, through the Linux build's development server
# (cmake/win_check.cmake passes both).
set(VELKARO_LINUX_VOICE_PEER "" CACHE FILEPATH "The Linux build's velkaro_voice_peer, for the Wine voice room test")
if(VELKARO_LINUX_DEVSERVER AND VELKARO_LINUX_VOICE_PEER)
  add_test(NAME tst_win_voice_room_wine COMMAND ${PROJECT_SOURCE_DIR}/win/voice-room-test
    --stage ${VELKARO_STAGE_DIR} --win-peer $<TARGET_FILE:velkaro_voice_peer>
    --linux-peer ${VELKARO_LINUX_VOICE_PEER} --devserver ${VELKARO_LINUX_DEVSERVER}
    --out ${CMAKE_BINARY_DIR}/voice-room-test)
  # Without network namespaces the script says so with 77.
  set_tests_properties(tst_win_voice_room_wine PROPERTIES TIMEOUT 600 PROCESSORS 2 SKIP_RETURN_CODE 77
    COST 990)
endif()
