# Linux: ICU for the locale order, the module lookup for failure reports.
find_package(ICU REQUIRED COMPONENTS uc i18n)

# Where a failure was raised, for the report; the run links it.
add_library(cliptidy_module STATIC platform/module_posix.cpp)
target_include_directories(cliptidy_module PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(cliptidy_module PRIVATE ${CMAKE_DL_LIBS})
cliptidy_warnings(cliptidy_module)

add_library(cliptidy_linux STATIC platform/icu_comparison.cpp)
target_link_libraries(cliptidy_linux PUBLIC cliptidy_app ICU::uc ICU::i18n)
cliptidy_warnings(cliptidy_linux)

# The X11 clipboard. Its selection logic works on plain data and needs no display, so tests and
# fuzzers can feed it any reply; the xcb side around it talks to the server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

add_library(cliptidy_x11_logic STATIC
  platform/lf_text_format.cpp
  platform/x11_text_encoding.cpp
  platform/x11_incoming_text.cpp
  platform/x11_selection_request.cpp
  platform/x11_outgoing_transfer.cpp)
target_link_libraries(cliptidy_x11_logic PUBLIC cliptidy_app)
cliptidy_warnings(cliptidy_x11_logic)

add_library(cliptidy_x11 STATIC
  platform/x11_connection.cpp
  platform/x11_selection_reader.cpp
  platform/x11_selection_server.cpp
  platform/x11_persistence.cpp
  platform/x11_clipboard.cpp
  platform/x11_application.cpp)
target_link_libraries(cliptidy_x11 PUBLIC cliptidy_x11_logic cliptidy_linux PkgConfig::XCB)
cliptidy_warnings(cliptidy_x11)

# The Linux executable, build/linux/cliptidy with the native preset.
add_executable(cliptidy platform/main_x11.cpp)
target_link_libraries(cliptidy PRIVATE cliptidy_x11)
set_target_properties(cliptidy PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
cliptidy_warnings(cliptidy)
