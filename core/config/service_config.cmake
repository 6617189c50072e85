# Service configuration: model, YAML parser with template inheritance, template
# engine, staged loading, request rendering, syntax-check loader.
target_sources(qb_config PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/service_config.h
    ${CMAKE_CURRENT_LIST_DIR}/service_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_config_loader.h
    ${CMAKE_CURRENT_LIST_DIR}/service_config_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/yaml_parser.h
    ${CMAKE_CURRENT_LIST_DIR}/yaml_parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inja_renderer.h
    ${CMAKE_CURRENT_LIST_DIR}/inja_renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_renderer.h
    ${CMAKE_CURRENT_LIST_DIR}/request_renderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_loader.h
    ${CMAKE_CURRENT_LIST_DIR}/config_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proxy_endpoint.h
    ${CMAKE_CURRENT_LIST_DIR}/proxy_endpoint.cpp
)
target_link_libraries(qb_config PUBLIC tmpl)

# The built-in configuration, ":/others/service-config-default.txt". Qt links
# the resource of a static library into every consumer through an object
# library; CreateDefaultConfig also initialises it explicitly.
qt_add_resources(qb_config qb_service_config
    PREFIX /others
    BASE ${PROJECT_SOURCE_DIR}/resources
    FILES ${PROJECT_SOURCE_DIR}/resources/service-config-default.txt
)
