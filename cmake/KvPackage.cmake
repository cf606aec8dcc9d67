# `make package`: a Debian package of what `make install` installs, under /usr. Its dependencies on
# shared libraries are computed from the programs by dpkg-shlibdeps; the rest are what the
# programs load or use at run time, which no binary names: the lettering font, the SQLite driver of
# the production log, the toolkit's display plugins.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv5510)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Corvane kv5510 team <kv5510@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "evaluate and program kv5510 EPROM chips on a single-wire bus")
# The long description; CPack puts the summary above it and indents it as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
    "The kv5510 Evaluation Software finds kv5510 one-time-programmable EPROM
chips on a single-wire bus, reads their ROM IDs, data and status memory with
CRC-8 checks, programs data bytes, protection and redirection bytes and ID
ROMs, and keeps memory images in files. With no bus adapter attached it runs
on a simulated bench of chips.

The package holds the window (kv5510), the command-line programmer with its
production log (kv5510-prog) and the simulated bench served as a serial bus
adapter (kv5510-vbench).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # kv5510_<version>_<arch>.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KV_PROJECT_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-comic-neue, libqt6sql6-sqlite, qt6-qpa-plugins")
# A PostgreSQL log needs the driver.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
