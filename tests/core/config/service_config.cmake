# Service configuration: parser and inheritance, template engine, staged
# loading, request rendering, syntax-check loader, built-in configuration.
foreach(name yaml_parser inja_renderer service_config_loader request_renderer config_loader
             proxy_endpoint default_service_config)
    qb_add_test(tst_${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp
                ${CMAKE_CURRENT_LIST_DIR}/message_log.h
                ${CMAKE_CURRENT_LIST_DIR}/fake_config_parts.h
        LIBS qb_config
        TIMEOUT 120)
endforeach()
