# iw_add_layer(<folder> SOURCES <file>... [INTERFACE <header>...]
#              [LINKS <layer library>...] [PRIVATE_LINKS <library>...])
#
# One folder of src/ as the static library iw_<folder>. Headers are included
# by their folder ("xml/document.h"), but src/ itself is on no include path:
# each library gets include roots of its own in the build folder, which hold
# links to its headers.
#   - its own code sees every header of its folder;
#   - a library that links it sees only the headers named INTERFACE;
#   - nothing else: a header of a layer that is not linked, above or beside,
#     is not found, and the include fails to build.
# LINKS are the layers below that this one uses (public: a layer above sees
# what they export too); PRIVATE_LINKS are libraries of other projects that
# only this layer's sources use. iw_<folder>_insides adds the whole folder to
# what a target sees: for the layer's own tests.
function(iw_add_layer folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;INTERFACE;LINKS;PRIVATE_LINKS" ${ARGN})
  set(target iw_${folder})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${folder})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/own ${root}/interface/${folder})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/own/${folder} SYMBOLIC)
  foreach(header IN LISTS ARG_INTERFACE)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "iw_add_layer(${folder}): no header ${header}")
    endif()
    get_filename_component(header_folder ${root}/interface/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${header_folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/interface/${folder}/${header} SYMBOLIC)
  endforeach()

  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${root}/own INTERFACE ${root}/interface)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})

  add_library(${target}_insides INTERFACE)
  target_include_directories(${target}_insides INTERFACE ${root}/own)
  target_link_libraries(${target}_insides INTERFACE ${target})
endfunction()
