# Application settings (settings.toml) and the configuration manager.
target_sources(qb_config PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/app_config.h
    ${CMAKE_CURRENT_LIST_DIR}/app_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../config_manager.h
    ${CMAKE_CURRENT_LIST_DIR}/../config_manager.cpp
)
