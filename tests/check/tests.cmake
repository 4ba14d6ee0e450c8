# The package check: digest, staged summary, admin-only tree, links.
orva_wine_test(check_tests check/check_fixture.cpp check/digest_test.cpp
  check/links_test.cpp check/staged_test.cpp check/admin_only_test.cpp)
target_link_libraries(check_tests PRIVATE renovex_core advapi32)

# The links are made from the Linux side.
orva_host_test(PackageLinks_setup /bin/sh
  "${CMAKE_CURRENT_LIST_DIR}/package-links.sh" "${ORVA_PREFIX}")
set_tests_properties(PackageLinks_setup PROPERTIES
  FIXTURES_SETUP orva_package_links FIXTURES_REQUIRED orva_prefix RESOURCE_LOCK wine)
set_tests_properties(PackageLinks.IsReparsePointTellsLinksFromFolders
  PackageLinks.LinkInsideThePackageFailsTheDigest
  PackageLinks.LinkInPlaceOfThePackageFailsTheDigest
  PackageLinks.MakeAdminOnlyNeverReachesThroughALink
  PROPERTIES FIXTURES_REQUIRED "orva_prefix;orva_package_links")

# A small program for the benchmark (scripts/bench-digest): times the package
# check on the folder given.
add_executable(digest_bench check/digest_bench.cpp)
target_link_libraries(digest_bench PRIVATE renovex_core)
target_link_options(digest_bench PRIVATE -municode)
set_target_properties(digest_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ORVA_DIST_DIR}")
