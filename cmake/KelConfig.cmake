# find_package(Kel): the imported targets Kel::kel_shared (libkel.so) and
# Kel::kel_static (libkel.a, which brings the C++ runtime a C host lacks),
# and Kel::kel, which is the shared library unless KEL_USE_STATIC_LIBS is
# true.  Both add -funwind-tables to the host's C code: a Kel error unwinds
# through the host's functions.
include("${CMAKE_CURRENT_LIST_DIR}/KelTargets.cmake")
if(NOT TARGET Kel::kel)
  add_library(Kel::kel INTERFACE IMPORTED)
  if(KEL_USE_STATIC_LIBS)
    set_target_properties(Kel::kel PROPERTIES INTERFACE_LINK_LIBRARIES Kel::kel_static)
  else()
    set_target_properties(Kel::kel PROPERTIES INTERFACE_LINK_LIBRARIES Kel::kel_shared)
  endif()
endif()
