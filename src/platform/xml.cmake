# XML document layer over libxml2, and the atomic file writer it saves through.
target_sources(iw_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temporary_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_namespaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_save.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_whitespace.cpp)
