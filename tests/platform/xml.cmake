# xml layer tests.
iw_add_test(xml_layer_test
  SOURCES xml_smoke_test.cpp xml_load_test.cpp xml_namespace_test.cpp xml_node_test.cpp
    xml_save_test.cpp xml_atomic_file_test.cpp xml_corpus_test.cpp
  LIBS iw_platform)
