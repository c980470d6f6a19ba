# What `cmake --graphviz` draws: the program's libraries and the arrows between
# them, without the tests, the benchmarks and the build's own helpers.
set(GRAPHVIZ_GRAPH_NAME "vorbelune")
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_INTERFACE_LIBS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_tests$;^test_support$;^gtest;^gmock;bench;^soak$;^minimal_listener$;^start_driver$;^listen_minimal$;^stand_in$;^open_desktop$;^glue_driver$")
