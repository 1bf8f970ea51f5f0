# The per-user update package: a compressed tar whose top holds bin/nevrel,
# share/nevrel/…, lib/ in a build with shared libraries (below) and
# nevrel-package.json (application id, build number and
# identifier), which the self-update checks again after unpacking.
# `cmake --build <build> --target package` writes nevrel-<build number>.tar.gz;
# scripts/install-user puts such a package in place.
set(NEVREL_PACKAGE_INFO ${CMAKE_BINARY_DIR}/nevrel-package.json)
file(WRITE ${NEVREL_PACKAGE_INFO}.in [=[{
    "applicationId": "@NEVREL_APPLICATION_ID@",
    "buildNumber": @NEVREL_BUILD_NUMBER@,
    "buildIdentifier": "@NEVREL_BUILD_IDENTIFIER@",
    "shortVersion": "@PROJECT_VERSION@"
}
]=])
configure_file(${NEVREL_PACKAGE_INFO}.in ${NEVREL_PACKAGE_INFO} @ONLY)
install(FILES ${NEVREL_PACKAGE_INFO} DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/app/Nevrel/Resources/ThirdPartyNotices.txt DESTINATION share/nevrel)
# The application icon of the desktop entry that scripts/install-user writes.
install(FILES ${CMAKE_SOURCE_DIR}/app/Nevrel/Resources/nevrel.svg DESTINATION share/nevrel)

# With the project's own libraries shared (NEVREL_SHARED_LIBS), the package
# carries those the program links in lib/, and the program and each library
# find them there through a search path relative to their own file, so an
# unpacked package starts wherever it lies. A static build ships bin/nevrel
# alone.
if(TARGET nevrel)
  _nevrel_collect_links(nevrel _nevrel_linked)
  set(_nevrel_shared)
  foreach(_library IN LISTS _nevrel_linked)
    if(TARGET ${_library})
      get_target_property(_imported ${_library} IMPORTED)
      get_target_property(_type ${_library} TYPE)
      if(NOT _imported AND _type STREQUAL "SHARED_LIBRARY")
        list(APPEND _nevrel_shared ${_library})
      endif()
    endif()
  endforeach()
  if(_nevrel_shared)
    install(TARGETS ${_nevrel_shared} LIBRARY DESTINATION lib)
    set_target_properties(${_nevrel_shared} PROPERTIES INSTALL_RPATH "$ORIGIN")
    set_target_properties(nevrel PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  endif()
endif()

# A build tree finds the installed files through <build>/share/nevrel too.
file(COPY ${CMAKE_SOURCE_DIR}/app/Nevrel/Resources/ThirdPartyNotices.txt DESTINATION ${CMAKE_BINARY_DIR}/share/nevrel)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME nevrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME nevrel-${NEVREL_BUILD_NUMBER})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
include(CPack)
