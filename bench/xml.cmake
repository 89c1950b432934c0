# Scaling and cost measurements of the XML layer (see the program's header).
add_executable(xml_walk_scaling ${CMAKE_CURRENT_LIST_DIR}/xml_walk_scaling.cpp)
target_link_libraries(xml_walk_scaling PRIVATE iw_platform)

# The baseline that the big-book figures are measured against.
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
add_executable(pugixml_load_save ${CMAKE_CURRENT_LIST_DIR}/pugixml_load_save.cpp)
target_link_libraries(pugixml_load_save PRIVATE PkgConfig::PUGIXML)
