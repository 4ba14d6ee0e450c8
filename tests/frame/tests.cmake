# The application frame that stands in for the class library.
orva_wine_test(frame_tests frame/frame_test.cpp)
target_link_libraries(frame_tests PRIVATE orva_frame)
