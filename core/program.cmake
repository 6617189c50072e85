# The program. For now it starts the application and the logging system; the
# launcher joins it later.
add_executable(quillbeck main.cpp)
target_link_libraries(quillbeck PRIVATE qb_log Qt6::Widgets)
