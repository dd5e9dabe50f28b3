# find_package(QEN) for a host built with CMake against an installed QEN package:
#   find_package(QEN 4.1 REQUIRED)
#   target_link_libraries(host PRIVATE QEN::QEN)
# QEN::QEN carries QEN.h's folder and links the import library of QEN.dll's seven exports;
# $<TARGET_FILE:QEN::QEN> is QEN.dll, for a host that copies it beside its program.
get_filename_component(_qen_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET QEN::QEN)
  add_library(QEN::QEN SHARED IMPORTED)
  set_target_properties(QEN::QEN PROPERTIES
    IMPORTED_LOCATION "${_qen_prefix}/QEN.dll"
    IMPORTED_IMPLIB "${_qen_prefix}/lib/libQEN.dll.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_qen_prefix}/include")
endif()
unset(_qen_prefix)
