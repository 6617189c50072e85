# Platform layer (core/platform), native global hotkeys (core/hotkey) and the
# hotkey manager, built into qb_core.
target_sources(qb_core PRIVATE
    platform/iplatform.h
    platform/virtual_keys.h
    platform/platform.h
    platform/platform.cpp
    hotkey/global_hotkey.h
    hotkey/global_hotkey_p.h
    hotkey/global_hotkey.cpp
    hotkey/global_hotkey_win.cpp
    hotkey_manager.h
    hotkey_manager.cpp)

if(WIN32)
    target_sources(qb_core PRIVATE platform/platform_win.h platform/platform_win.cpp)
    target_link_libraries(qb_core PRIVATE user32)
else()
    find_package(X11 REQUIRED COMPONENTS xcb xcb_keysyms)
    target_sources(qb_core PRIVATE platform/platform_linux.h platform/platform_linux.cpp)
    target_link_libraries(qb_core PRIVATE X11::xcb X11::xcb_keysyms)
endif()

# A platform that tests install in place of the system's (Platform::SetCurrent).
add_library(qb_platform_fake STATIC platform/fake_platform.h platform/fake_platform.cpp)
target_link_libraries(qb_platform_fake PUBLIC Qt6::Core)
