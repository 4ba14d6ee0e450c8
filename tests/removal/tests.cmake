# Removal of the installed build and the launcher wait.

# Pure logic and single operations, linked with Renovex's units; the stand-ins
# replace the process query and the Windows folder at link time.
orva_wine_test(removal_unit_tests removal/lookup_test.cpp removal/run_and_wait_test.cpp
               removal/launcher_unit_test.cpp removal/standins.cpp seams_fast.cpp)
target_link_libraries(removal_unit_tests PRIVATE renovex_core)

# The same runner with the shipped limit of 600 cycles.
orva_wine_test(removal_shipped_tests removal/run_and_wait_shipped_test.cpp
               ../renovex/seams_shipped.cpp)
target_link_libraries(removal_shipped_tests PRIVATE renovex_core)

# The real programs under Wine.
orva_wine_test(removal_e2e_tests removal/launcher_e2e_test.cpp removal/msi_e2e_test.cpp)

# The updater's MSI package in two versions, for the prefix (C:\t\bin\data).
set(removal_msis)
foreach(version 3.1.0 3.0.0)
  set(msi "${ORVA_DIST_DIR}/data/pathmend-${version}.msi")
  add_custom_command(OUTPUT "${msi}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ORVA_DIST_DIR}/data"
    COMMAND wixl -a x86 -D Version=${version} -o "${msi}" pathmend.wxs
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/removal"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/removal/pathmend.wxs"
            "${CMAKE_CURRENT_SOURCE_DIR}/removal/pathmend.txt"
    VERBATIM)
  list(APPEND removal_msis "${msi}")
endforeach()
add_custom_target(removal_msi_packages ALL DEPENDS ${removal_msis})
