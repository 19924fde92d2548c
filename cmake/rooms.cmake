# One library per room of the program. A room sees its own headers and those
# of the rooms it uses, and nothing else: each room's headers are linked into
# a folder of its own under the build tree, and that folder is the only
# include path the room hands on, so an include that points the wrong way
# fails the build.
#
#   zfn_room(NAME [INTERFACE] [SOURCES file...] [HEADERS file...]
#            [PRIVATE_HEADERS file...] [USES target...])
#
# HEADERS are seen by the rooms that use this one, PRIVATE_HEADERS by its own
# sources alone. Files are named relative to the current source folder, and
# headers are included by their path from the top of the project
# ("lookup/wgtpth.h").
function(zfn_room name)
  cmake_parse_arguments(PARSE_ARGV 1 room "INTERFACE" "" "SOURCES;HEADERS;PRIVATE_HEADERS;USES")
  set(public ${PROJECT_BINARY_DIR}/rooms/${name})
  set(private ${PROJECT_BINARY_DIR}/rooms/${name}.private)
  # A header the room no longer names must not stay visible.
  file(REMOVE_RECURSE ${public} ${private})
  zfn_room_link(${public} ${room_HEADERS})
  if(room_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${public})
    target_link_libraries(${name} INTERFACE ${room_USES})
  else()
    add_library(${name} STATIC ${room_SOURCES})
    target_include_directories(${name} PUBLIC ${public})
    target_link_libraries(${name} PUBLIC ${room_USES})
    if(room_PRIVATE_HEADERS)
      zfn_room_link(${private} ${room_PRIVATE_HEADERS})
      target_include_directories(${name} PRIVATE ${private})
    endif()
  endif()
endfunction()

# Links each header into `dir` under its path from the top of the project.
function(zfn_room_link dir)
  foreach(header ${ARGN})
    set(from ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${from})
    get_filename_component(folder ${dir}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${from} ${dir}/${path} SYMBOLIC)
  endforeach()
endfunction()

# The unit tests of room `name`: its SOURCES join the one test binary, which
# links the room and the rooms in USES; these sources alone also see the
# room's private headers, as a room's tests test its insides.
#
#   zfn_room_tests(NAME SOURCES file... [USES target...])
function(zfn_room_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 t "" "" "SOURCES;USES")
  target_sources(zfn_tests PRIVATE ${t_SOURCES})
  target_link_libraries(zfn_tests PRIVATE ${name} ${t_USES})
  set(private ${PROJECT_BINARY_DIR}/rooms/${name}.private)
  if(EXISTS ${private})
    set_property(SOURCE ${t_SOURCES} TARGET_DIRECTORY zfn_tests APPEND PROPERTY
                 INCLUDE_DIRECTORIES ${private})
  endif()
endfunction()
