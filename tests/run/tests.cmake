# The update run of Renovex, end to end.
orva_wine_test(run_tests run/trace_test.cpp run/run_test.cpp run/move_test.cpp)
