# Seen from a 64-bit program: what the 32-bit programs read and write in the
# registry lands in the 32-bit view (SOFTWARE\WOW6432Node), and the 64-bit
# view's keys of the same names stay as they are.
orva_wine_test64(crossbit_tests crossbit/registry_view_test.cpp)
