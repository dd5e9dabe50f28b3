# Runs the host (through the emulator in the Windows build) and passes only when it exits with
# EXIT (0 unless given) and printed what the test expects: EXPECT on standard output,
# EXPECT_ERR (when given) on standard error.
#   cmake -DEMULATOR=... -DHOST=... -DARGS=a|b -DEXPECT=regex [-DEXIT=n -DEXPECT_ERR=regex]
#         -P CheckHost.cmake
string(REPLACE "|" ";" args "${ARGS}")
if(NOT DEFINED EXIT)
  set(EXIT 0)
endif()
execute_process(COMMAND ${EMULATOR} ${HOST} ${args}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result EQUAL EXIT)
  message(FATAL_ERROR "qenhost exited with ${result}, not ${EXIT}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "qenhost did not print: ${EXPECT}")
endif()
if(DEFINED EXPECT_ERR AND NOT errors MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "qenhost did not print on standard error: ${EXPECT_ERR}")
endif()
