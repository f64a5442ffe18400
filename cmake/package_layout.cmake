# Read by CPack once per generator: the components each package holds, and
# for the tarball one top directory named like the file.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL program debian_documents)
else()
  set(CPACK_COMPONENTS_ALL program archive_documents)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
