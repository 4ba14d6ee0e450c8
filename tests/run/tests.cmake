# The update run of Renovex: its pieces, and the real programs end to end.
orva_wine_test(run_tests run/trace_test.cpp run/run_paths_test.cpp run/run_test.cpp
  run/move_test.cpp run/settings_test.cpp run/paths_test.cpp run/staging_test.cpp
  legacy/legacy_fixture.cpp)
target_link_libraries(run_tests PRIVATE renovex_core)

# Drive V: on a tmpfs of its own, so that staging can cross volumes, and a link
# at a staging path; made and removed from the Linux side.
orva_host_test(StagingSandbox_up /bin/sh "${CMAKE_CURRENT_LIST_DIR}/staging-sandbox.sh" up
  "${ORVA_PREFIX}")
orva_host_test(StagingSandbox_down /bin/sh "${CMAKE_CURRENT_LIST_DIR}/staging-sandbox.sh" down
  "${ORVA_PREFIX}")
set_tests_properties(StagingSandbox_up PROPERTIES
  FIXTURES_SETUP orva_staging_sandbox FIXTURES_REQUIRED orva_prefix RESOURCE_LOCK wine)
set_tests_properties(StagingSandbox_down PROPERTIES
  FIXTURES_CLEANUP orva_staging_sandbox RESOURCE_LOCK wine)
set_tests_properties(StagingFaults.PackageEndsWholeInOnePlace
  PROPERTIES FIXTURES_REQUIRED "orva_prefix;orva_staging_sandbox")

# The 32-bit deliverable: GUI subsystem, requireAdministrator, version resource,
# and imports only of Windows' own DLLs (all of them known DLLs, which the loader
# takes from the system folder whatever lies beside the program), none that
# Windows XP lacks; release-clean and at most 160 KiB.
orva_host_test(RenovexPe.Deliverable /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/pe_check.py"
  "${ORVA_SHIPPED_DIR}/Renovex.exe" gui requireAdministrator
  kernel32.dll,advapi32.dll,user32.dll,shell32.dll,shlwapi.dll,ole32.dll,oleaut32.dll,psapi.dll,msvcrt.dll
  --machine i386 --file-version 1.0.0.1 --description "Renovex Application"
  --max-size 163840 --xp ${ORVA_RELEASE_CHECKS})
