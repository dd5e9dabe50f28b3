# Tests that a piece of code is refused by the compiler, for rules the type system enforces.
#
# qen_add_compile_fail_test(<name> <source> <regex> [<definition>...])
#   Compiles <source> (syntax only, C++20, the project's include paths) with the definitions
#   given as NAME=VALUE, and passes when the compiler's output matches <regex>: the code is
#   refused, and for the reason named. A source that compiles prints nothing and fails.
#
# qen_add_compile_test(<name> <source> [<definition>...])
#   The control: passes when <source> compiles with the definitions, so that a refusal above
#   is due to the line under test and not to a broken source.
function(_qen_compile_command out source)
  set(command ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
      -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR})
  foreach(definition IN LISTS ARGN)
    list(APPEND command "-D${definition}")
  endforeach()
  list(APPEND command ${source})
  set(${out} ${command} PARENT_SCOPE)
endfunction()

function(qen_add_compile_fail_test name source regex)
  _qen_compile_command(command ${source} ${ARGN})
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${regex}")
endfunction()

function(qen_add_compile_test name source)
  _qen_compile_command(command ${source} ${ARGN})
  add_test(NAME ${name} COMMAND ${command})
endfunction()
