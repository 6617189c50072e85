# Application settings file and the configuration manager.
qb_add_test(test_app_config
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_config.cpp
    LIBS qb_config)
# A lock taken twice on one thread would hang: keep the time-out short.
qb_add_test(test_config_manager
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_config_manager.cpp
    LIBS qb_config
    TIMEOUT 120)
