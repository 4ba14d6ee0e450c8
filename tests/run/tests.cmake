# The update run of Renovex: its pieces, and the real programs end to end.
orva_wine_test(run_tests run/trace_test.cpp run/run_paths_test.cpp run/run_test.cpp
  run/move_test.cpp run/settings_test.cpp run/paths_test.cpp)
target_link_libraries(run_tests PRIVATE renovex_core)

# The 32-bit deliverable: GUI subsystem, requireAdministrator, version resource,
# and imports only of Windows' own DLLs (all of them known DLLs, which the loader
# takes from the system folder whatever lies beside the program), none that
# Windows XP lacks; release-clean and at most 160 KiB.
orva_host_test(RenovexPe.Deliverable /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/pe_check.py"
  "${ORVA_SHIPPED_DIR}/Renovex.exe" gui requireAdministrator
  kernel32.dll,advapi32.dll,user32.dll,shell32.dll,shlwapi.dll,ole32.dll,oleaut32.dll,psapi.dll,msvcrt.dll
  --machine i386 --file-version 1.0.0.1 --description "Renovex Application"
  --max-size 163840 --xp ${ORVA_RELEASE_CHECKS})
