# Purgekit: the real program under Wine, its removal on its own, its start-up
# failures through test builds, and a static check of the 32-bit deliverable.

# Test builds with a failing start-up step; they land beside the test programs.
orva_add_purgekit(Purgekit_nomodule "${CMAKE_CURRENT_SOURCE_DIR}/purgekit/no_module.cpp"
                  "${CMAKE_SOURCE_DIR}/purgekit/startup_frame.cpp")
orva_add_purgekit(Purgekit_noinit "${CMAKE_SOURCE_DIR}/purgekit/startup_module.cpp"
                  "${CMAKE_CURRENT_SOURCE_DIR}/purgekit/no_frame.cpp")

orva_wine_test(purgekit_tests purgekit/run_test.cpp purgekit/product_key_test.cpp)
target_link_libraries(purgekit_tests PRIVATE purgekit_core)

# The benchmark's helper: lays a large product tree and times the two removals.
add_executable(purgebench purgekit/purgebench.cpp)
target_link_libraries(purgebench PRIVATE orva_harness)
target_include_directories(purgebench PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_options(purgebench PRIVATE -municode)
set_target_properties(purgebench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ORVA_DIST_DIR}")

orva_host_test(PurgekitPe.Deliverable /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/pe_check.py"
  "${ORVA_SHIPPED_DIR}/Purgekit.exe" console asInvoker
  kernel32.dll,advapi32.dll,user32.dll,msvcrt.dll --machine i386
  --max-size 65536 ${ORVA_RELEASE_CHECKS})
