# Scaling and cost measurements of the XML layer (see the program's header).
add_executable(xml_walk_scaling ${CMAKE_CURRENT_LIST_DIR}/xml_walk_scaling.cpp)
target_link_libraries(xml_walk_scaling PRIVATE iw_platform)
