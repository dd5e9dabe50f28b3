# Tests of what must not compile, and the control that what should compile does.
#
#   qen_add_compile_fail_test(NAME <test> SOURCE <file> REGEX <regex> [LIBRARIES <target>...]
#                             [DEFINITIONS <NAME=VALUE>...])
#   qen_add_compile_test(NAME <test> SOURCE <file> [LIBRARIES <target>...]
#                        [DEFINITIONS <NAME=VALUE>...])
#
# Each test runs the build's C++ compiler with -fsyntax-only on SOURCE, with the language
# standard, flags, compile options, definitions and include directories of a target that links
# LIBRARIES (default: qen_dll, the whole core). A compile-fail test passes only when the
# compiler refuses the file and its output matches REGEX: a file that fails for another reason
# (a missing header, a typo) fails the test, so the check cannot quietly stop checking. Match a
# text that names the reason, e.g. the message of a static_assert or the call that a consteval
# check rejects; the compiler's quotes differ by locale, so leave them out of the regex.
# DEFINITIONS are passed as -D options, so that one source can hold several cases.
#
# This file is also the script the tests run (cmake -P), which compiles and judges the output.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${QEN_COMPILE_COMMAND}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  list(JOIN QEN_COMPILE_COMMAND " " shown)
  if(QEN_COMPILE_EXPECT STREQUAL "refused")
    if(result EQUAL 0)
      message(FATAL_ERROR "Compiled, but must be refused:\n${shown}")
    endif()
    if(NOT output MATCHES "${QEN_COMPILE_REGEX}")
      message(FATAL_ERROR "Refused, but not for the expected reason \"${QEN_COMPILE_REGEX}\":\n"
                          "${shown}\n${output}")
    endif()
    message(STATUS "Refused as expected")
  elseif(NOT result EQUAL 0)
    message(FATAL_ERROR "Must compile, but was refused (${result}):\n${shown}\n${output}")
  endif()
  return()
endif()

set(QEN_COMPILE_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(_qen_add_compile_check expect name source regex libraries extra)
  if(NOT name OR NOT source)
    message(FATAL_ERROR "A compile check needs a NAME and a SOURCE")
  endif()
  if(expect STREQUAL "refused" AND NOT regex)
    message(FATAL_ERROR "${name}: a compile-fail test needs the REGEX of its diagnostic")
  endif()
  if(NOT libraries)
    set(libraries qen_dll)
  endif()
  get_filename_component(source ${source} ABSOLUTE)

  # A target that is never built carries the flags: generator expressions on it see the
  # directory's options and the usage requirements of LIBRARIES. The source is marked as a
  # header so that building the target compiles nothing.
  set(carrier qen_compile_check_${name})
  add_library(${carrier} OBJECT EXCLUDE_FROM_ALL ${source})
  set_source_files_properties(${source} TARGET_DIRECTORY ${carrier}
                              PROPERTIES HEADER_FILE_ONLY ON)
  target_link_libraries(${carrier} PRIVATE ${libraries})

  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  if(CMAKE_CXX_EXTENSIONS)
    set(standard ${CMAKE_CXX${CMAKE_CXX_STANDARD}_EXTENSION_COMPILE_OPTION})
  else()
    set(standard ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION})
  endif()
  set(options "$<TARGET_PROPERTY:${carrier},COMPILE_OPTIONS>")
  set(definitions "$<TARGET_PROPERTY:${carrier},COMPILE_DEFINITIONS>")
  set(includes "$<TARGET_PROPERTY:${carrier},INCLUDE_DIRECTORIES>")
  set(command
      ${CMAKE_CXX_COMPILER} ${flags} ${standard} ${options}
      "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
      "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>")
  foreach(definition IN LISTS extra)
    list(APPEND command "-D${definition}")
  endforeach()
  if(CMAKE_COMPILE_WARNING_AS_ERROR)
    list(APPEND command ${CMAKE_CXX_COMPILE_OPTIONS_WARNING_AS_ERROR})  # as the build compiles
  endif()
  list(APPEND command -fsyntax-only -fdiagnostics-color=never ${source})

  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DQEN_COMPILE_COMMAND=${command}"
                   "-DQEN_COMPILE_EXPECT=${expect}" "-DQEN_COMPILE_REGEX=${regex}"
                   -P ${QEN_COMPILE_CHECK_SCRIPT})
  set_tests_properties(${name} PROPERTIES LABELS compile)
endfunction()

function(qen_add_compile_fail_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SOURCE;REGEX" "LIBRARIES;DEFINITIONS")
  _qen_add_compile_check(refused "${arg_NAME}" "${arg_SOURCE}" "${arg_REGEX}" "${arg_LIBRARIES}"
                         "${arg_DEFINITIONS}")
endfunction()

function(qen_add_compile_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SOURCE" "LIBRARIES;DEFINITIONS")
  _qen_add_compile_check(compiles "${arg_NAME}" "${arg_SOURCE}" "" "${arg_LIBRARIES}"
                         "${arg_DEFINITIONS}")
endfunction()
