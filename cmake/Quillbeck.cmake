# Helpers shared by every CMakeLists.txt of the project.

# qb_add_test(<name> SOURCES ... [LIBS ...] [XVFB] [TIMEOUT s] [RESOURCE_LOCK lock])
#   A QtTest executable registered with CTest. Tests run on the offscreen
#   platform unless XVFB is given; those get a private X server each.
function(qb_add_test name)
    cmake_parse_arguments(T "XVFB" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    if(T_XVFB)
        add_test(NAME ${name}
                 COMMAND xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" $<TARGET_FILE:${name}>)
        set(platform "")
    else()
        add_test(NAME ${name} COMMAND ${name})
        set(platform "QT_QPA_PLATFORM=offscreen")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${platform};QT_FATAL_WARNINGS=0;ASAN_OPTIONS=${QB_ASAN_OPTIONS};UBSAN_OPTIONS=${QB_UBSAN_OPTIONS};LSAN_OPTIONS=${QB_LSAN_OPTIONS}")
    if(T_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
endfunction()

set(QB_ASAN_OPTIONS "halt_on_error=1:abort_on_error=0:detect_leaks=1" CACHE INTERNAL "")
set(QB_UBSAN_OPTIONS "halt_on_error=1:print_stacktrace=1" CACHE INTERNAL "")
set(QB_LSAN_OPTIONS "suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0" CACHE INTERNAL "")
