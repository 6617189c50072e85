# HTTP API controller with the proxy chain, and the proxy checker.
target_sources(qb_core PRIVATE
    http_api_controller.h
    http_api_controller_p.h
    http_api_controller.cpp
    proxy_checker.h
    proxy_checker.cpp
)
