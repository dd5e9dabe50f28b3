# Runs the host (through the emulator in the Windows build) and passes only when it exits with
# EXIT (0 unless given) and printed what the test expects.
#   cmake -DEMULATOR=... -DHOST=... -DARGS=a|b -DEXPECT=regex [-DEXIT=n] -P CheckHost.cmake
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${EMULATOR} ${HOST} ${args}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT DEFINED EXIT)
  set(EXIT 0)
endif()
if(NOT result EQUAL EXIT)
  message(FATAL_ERROR "qenhost exited with ${result}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "qenhost did not print: ${EXPECT}")
endif()
