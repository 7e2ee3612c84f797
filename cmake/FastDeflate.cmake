# FastDeflate (src/core/reports/FastDeflate.h) provides zlib's deflateInit_ and
# deflateInit2_ to the program and passes every call on to the shared zlib's.
# That takes effect only where zlib is a shared library found after the
# program's own definitions (an ELF dynamic link with RTLD_NEXT) and where Qt
# and libxlsxwriter's zip call that shared zlib rather than a copy of their
# own. Checked once at configure time; where it does not hold, FastDeflate is
# built as a scope that changes nothing and the libraries compress as they
# always do. Sets VELMORA_FAST_DEFLATE in the caller's scope.
function(velmora_check_fast_deflate)
    set(VELMORA_FAST_DEFLATE OFF PARENT_SCOPE)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        message(STATUS "FastDeflate: off (not a Linux build)")
        return()
    endif()
    # A cross build runs the check program under CMAKE_CROSSCOMPILING_EMULATOR
    # (try_run does that by itself); without one it cannot run at all.
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
        message(STATUS "FastDeflate: off (cross-compiling with no emulator to run the check)")
        return()
    endif()
    try_run(_run _compiled ${CMAKE_BINARY_DIR}/fast-deflate-check
        ${PROJECT_SOURCE_DIR}/cmake/FastDeflateCheck.cpp
        CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/src"
        COMPILE_DEFINITIONS -DVELMORA_FAST_DEFLATE=1
        LINK_LIBRARIES z ${CMAKE_DL_LIBS}
        CXX_STANDARD 20
        COMPILE_OUTPUT_VARIABLE _compile_output)
    if(NOT _compiled OR NOT _run EQUAL 0)
        message(STATUS "FastDeflate: off (zlib's level cannot be set for the program here)")
        return()
    endif()
    find_program(_readelf NAMES readelf)
    if(NOT _readelf)
        message(STATUS "FastDeflate: off (no readelf to check which zlib Qt uses)")
        return()
    endif()
    set(_libs)
    foreach(_target Qt6::Core Qt6::Gui)
        get_target_property(_lib ${_target} LOCATION)
        list(APPEND _libs ${_lib})
    endforeach()
    find_library(_minizip NAMES minizip)
    if(_minizip)
        list(APPEND _libs ${_minizip})
    endif()
    foreach(_lib IN LISTS _libs)
        execute_process(COMMAND ${_readelf} -d ${_lib} OUTPUT_VARIABLE _dyn ERROR_QUIET)
        if(NOT _dyn MATCHES "libz\\.so")
            message(STATUS "FastDeflate: off (${_lib} does not use the shared zlib)")
            return()
        endif()
    endforeach()
    message(STATUS "FastDeflate: on")
    set(VELMORA_FAST_DEFLATE ON PARENT_SCOPE)
endfunction()
