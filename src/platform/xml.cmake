# XML document layer (libxml2 reads and checks texts, the tree is our own),
# and the atomic file writer it saves through.
target_sources(iw_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temporary_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_build.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_entities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_feed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_namespaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_whitespace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_write.cpp)
