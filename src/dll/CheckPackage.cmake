# Installs the package into a scratch folder and checks it: every file is there, QEN.dll has
# no debug information but a link to QEN.dll.debug, which has it, check-dll passes on it, the
# installed qenhost.exe drives the installed QEN.dll, and a host built with CMake finds the
# package, links QEN.dll through its import library and calls an export.
#   cmake -DBUILD=... -DPREFIX=... -DOBJDUMP=... -DEMULATOR=... -DCHECK_DLL=... -DVERSION=...
#         -DHOST_SOURCE=... -DTOOLCHAIN=... -DGENERATOR=... -P CheckPackage.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file QEN.dll QEN.dll.debug qenhost.exe include/QEN.h docs/protocol.md lib/libQEN.dll.a
             lib/cmake/QEN/QENConfig.cmake lib/cmake/QEN/QENConfigVersion.cmake)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the package has no ${file}")
  endif()
endforeach()

function(sections file out)
  execute_process(COMMAND ${OBJDUMP} -h ${file} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -h ${file} failed")
  endif()
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()
sections(${PREFIX}/QEN.dll dll)
sections(${PREFIX}/QEN.dll.debug debug)
if(dll MATCHES "\\.debug_info" OR NOT dll MATCHES "\\.gnu_debuglink")
  message(FATAL_ERROR "QEN.dll is not stripped with a debug link:\n${dll}")
endif()
if(NOT debug MATCHES "\\.debug_info")
  message(FATAL_ERROR "QEN.dll.debug has no debug information:\n${debug}")
endif()
execute_process(COMMAND ${OBJDUMP} -s -j .gnu_debuglink ${PREFIX}/QEN.dll OUTPUT_VARIABLE link)
if(NOT link MATCHES "QEN\\.dll\\.debug")
  message(FATAL_ERROR "the debug link does not name QEN.dll.debug:\n${link}")
endif()

execute_process(COMMAND ${CHECK_DLL} ${PREFIX}/QEN.dll RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "check-dll failed on the package's QEN.dll")
endif()
execute_process(COMMAND ${EMULATOR} ${PREFIX}/qenhost.exe --module-id 9 --notify 1328:1
                        --notify 1328:2 --exit
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
string(REPLACE "." "\\." version "${VERSION}")
if(NOT result EQUAL 0 OR NOT output MATCHES "qenhost: module ${version}.*< message 1327 [^\n]* module 9 command 6")
  message(FATAL_ERROR "the package's qenhost did not drive its QEN.dll (exit ${result})")
endif()

# The host's build sees only the installed package.
set(host ${PREFIX}-host)
file(REMOVE_RECURSE ${host})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${host} -G ${GENERATOR}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the CMake host does not configure against the package:\n${output}${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${host}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the CMake host does not build against the package:\n${output}${errors}")
endif()
execute_process(COMMAND ${EMULATOR} ${host}/host.exe
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result EQUAL 0 OR NOT output MATCHES "QEN ${version} ")
  message(FATAL_ERROR "the CMake host did not call QEN.dll through the package (exit ${result})")
endif()
