# What a user downloads (dist/x86): release-clean (ORVA_RELEASE_CHECKS in the
# PE checks of each program), and the same commit always gives the same bytes.

# The checks can fail: the suite's own build of Renovex (posix threads, a
# runtime that imports GetTickCount64, a time stamp) must not pass them.
orva_host_test(ReleasePe.TestBuildFailsTheChecks /usr/bin/python3
  "${CMAKE_SOURCE_DIR}/tests/pe_check.py" "${ORVA_DIST_DIR}/Renovex_fast.exe" gui
  requireAdministrator kernel32.dll,advapi32.dll,user32.dll,shell32.dll,shlwapi.dll,ole32.dll,oleaut32.dll,psapi.dll,msvcrt.dll
  --xp --release --max-size 163840)
set_tests_properties(ReleasePe.TestBuildFailsTheChecks PROPERTIES
  PASS_REGULAR_EXPRESSION "FAIL: imports kernel32.dll!GetTickCount64")

# The deliverables built again from the same sources in another folder are
# byte for byte the ones in dist/x86.
orva_host_test(Release.RebuildElsewhereIsByteIdentical /bin/bash
  "${CMAKE_CURRENT_LIST_DIR}/rebuild-elsewhere.sh" "${CMAKE_SOURCE_DIR}" "${ORVA_SHIPPED_DIR}")
set_tests_properties(Release.RebuildElsewhereIsByteIdentical PROPERTIES TIMEOUT 900)
