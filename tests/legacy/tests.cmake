# Removal of an old (pre-3.0.0) build: its programs, logon task, folder, start
# menu and keys; the units are called directly and through Renovex_fast.exe.
orva_wine_test(legacy_tests seams_fast.cpp legacy/legacy_fixture.cpp
  legacy/terminator_test.cpp legacy/logon_task_test.cpp legacy/force_remove_test.cpp
  legacy/security_test.cpp legacy/legacy_removal_test.cpp legacy/terminator_bitness_test.cpp
  legacy/old_build_folder_test.cpp)
target_link_libraries(legacy_tests PRIVATE renovex_core ole32 oleaut32 uuid shell32 advapi32)

# The same units in a build whose message boxes cannot be shown.
orva_wine_test(legacy_nobox_tests seams_nobox.cpp legacy/legacy_fixture.cpp
  legacy/force_remove_nobox_test.cpp)
target_link_libraries(legacy_nobox_tests PRIVATE renovex_core ole32 oleaut32 uuid shell32 advapi32)

# The folder link and the sandbox drive R: are made from the Linux side.
orva_host_test(ForceRemoveSandbox_setup /bin/sh
  "${CMAKE_CURRENT_LIST_DIR}/sandbox-links.sh" "${ORVA_PREFIX}")
set_tests_properties(ForceRemoveSandbox_setup PROPERTIES
  FIXTURES_SETUP orva_links FIXTURES_REQUIRED orva_prefix RESOURCE_LOCK wine)
set_tests_properties(ForceRemove.LinkIsRemovedAsALinkAndNeverFollowed
  ForceRemove.RefusesRootsBareDrivesAndRelativePaths
  LegacyInstall.TargetInADriveRootRemovesNoFolder
  PROPERTIES FIXTURES_REQUIRED "orva_prefix;orva_links")

# A small program for the benchmark (scripts/bench-force-remove): removes the
# folder given as its argument with ForceRemoveFolder.
add_executable(force_remove_bench legacy/force_remove_bench.cpp seams_fast.cpp)
target_link_libraries(force_remove_bench PRIVATE renovex_core)
target_link_options(force_remove_bench PRIVATE -municode)
set_target_properties(force_remove_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ORVA_DIST_DIR}")
