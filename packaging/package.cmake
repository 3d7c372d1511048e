# What the Debian package holds and what it needs, and CPack's DEB generator that builds it
# (scripts/package). Destinations are relative, so the package puts them under /usr.
include(GNUInstallDirs)

# The multiarch folder Debian keeps libraries in (/usr/lib/x86_64-linux-gnu); the SQLite
# extension goes into its kalvo/ folder.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KALVO_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/kalvo)
else()
  set(KALVO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kalvo)
endif()

install(TARGETS kalvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kalvo_sqlite LIBRARY DESTINATION ${KALVO_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/templates/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kalvo/templates
        FILES_MATCHING PATTERN "*.frf")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kalvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kalvo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalvo)

# Loaded at run time, so dpkg-shlibdeps cannot see them: the Qt SQL drivers of the two stores,
# Qt's own Turkish texts ("Evet", "Hayır") and the font the reports are laid out and exported in.
set(KALVO_RUNTIME_PACKAGES libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n fonts-dejavu-core)
list(JOIN KALVO_RUNTIME_PACKAGES ", " _kalvo_runtime_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kalvo")
set(CPACK_PACKAGE_CONTACT "Kalvo <kalvo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Veresiye satış ve akaryakıt muhasebesi")
set(CPACK_PACKAGE_DESCRIPTION
    "Cari hesaplar, stok ve fiyat geçmişi, alış ve satış fişleri, litre hesaplarının tahsilatı, hesap hareketleri ve raporlar; şirket verisi gömülü SQLite dosyasında ya da iş istasyonlarının paylaştığı bir PostgreSQL sunucusunda."
)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_kalvo_runtime_depends}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
