# The program steps some statements on the SQLite handle behind Qt's QSQLITE
# driver. That is only sound when the driver uses the same libsqlite3 the
# program links; a driver with its own copy of SQLite would hand us a handle
# of another library. Checked once at configure time.
function(velmora_check_qt_sqlite)
    if(NOT TARGET Qt6::QSQLiteDriverPlugin)
        find_package(Qt6QSQLiteDriverPlugin QUIET PATHS ${Qt6Sql_DIR} NO_DEFAULT_PATH)
    endif()
    set(_plugin "")
    if(TARGET Qt6::QSQLiteDriverPlugin)
        get_target_property(_plugin Qt6::QSQLiteDriverPlugin LOCATION)
    endif()
    if(NOT _plugin OR NOT EXISTS "${_plugin}")
        message(FATAL_ERROR
            "Qt's SQLite driver plugin (libqsqlite) was not found; install libqt6sql6-sqlite.")
    endif()
    find_program(_readelf NAMES readelf)
    if(NOT _readelf)
        message(WARNING "readelf not found: cannot check that ${_plugin} uses the system SQLite.")
        return()
    endif()
    execute_process(COMMAND ${_readelf} -d ${_plugin} OUTPUT_VARIABLE _dyn ERROR_QUIET)
    if(NOT _dyn MATCHES "libsqlite3\\.so")
        message(FATAL_ERROR
            "Qt's SQLite driver ${_plugin} does not link the system libsqlite3 "
            "(it carries its own copy). Velmora uses the driver's SQLite handle "
            "directly and needs both to be the same library: use a Qt build "
            "configured with -system-sqlite (Debian's libqt6sql6-sqlite is).")
    endif()
    message(STATUS "Qt's SQLite driver uses the system libsqlite3: ${_plugin}")
endfunction()
