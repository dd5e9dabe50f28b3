# qen_add_compile_fail_test(name source regex): a test that passes when `source` fails to
# compile with a message matching `regex`, so that a misuse the types are meant to refuse stays
# refused. The source is an object library left out of the build, compiled with the include
# folders and flags of the core; the test builds it and reads the compiler's output.
function(qen_add_compile_fail_test name source regex)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE qen_platform)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name} --config $<CONFIG>)
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${regex}")
endfunction()
