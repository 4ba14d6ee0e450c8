# The update run of Renovex: its pieces, and the real programs end to end.
orva_wine_test(run_tests run/trace_test.cpp run/run_paths_test.cpp run/run_test.cpp
  run/move_test.cpp run/settings_test.cpp run/paths_test.cpp)
target_link_libraries(run_tests PRIVATE renovex_core)
