# kalvo_sqlite: a SQLite loadable extension with the Turkish collation (TR_CI), LIKE, lower,
# upper and the exact SUM/TOTAL that company files rely on, so that standard SQLite tools can
# check and query them:  sqlite3 -cmd ".load /usr/lib/x86_64-linux-gnu/kalvo/kalvo_sqlite" ULK_X.db
# The same sources as the program's own functions, built position-independent into a module.
add_library(kalvo_sqlite MODULE
  ${CMAKE_CURRENT_SOURCE_DIR}/backup/extension/KalvoSqliteExtension.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/db/SqliteFunctions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/db/TurkishText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/Money.cpp)
set_target_properties(kalvo_sqlite PROPERTIES PREFIX "" POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(kalvo_sqlite PRIVATE KALVO_SQLITE_EXTENSION)
target_include_directories(kalvo_sqlite PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${SQLITE3_INCLUDE_DIRS})
target_link_libraries(kalvo_sqlite PRIVATE Qt6::Core)
# The program builds it too, so that it always sits beside kalvo.
add_dependencies(kalvo_backup kalvo_sqlite)
# Installed by the package rules (packaging/package.cmake).
