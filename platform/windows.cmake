# Windows: the Win32 backend of the clipboard seam, the GUI executable and its resources, and the
# helper program the Wine tests drive the clipboard with.
enable_language(RC)

# Where a failure was raised, for the report; the run links it.
add_library(cliptidy_module STATIC platform/module_win32.cpp)
target_include_directories(cliptidy_module PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(cliptidy_module PRIVATE cliptidy_utf16)
cliptidy_warnings(cliptidy_module)

add_library(cliptidy_windows STATIC
  platform/win32_application.cpp
  platform/win32_clipboard.cpp
  platform/win32_comparison.cpp
  platform/win32_text_formats.cpp)
target_link_libraries(cliptidy_windows PUBLIC cliptidy_app cliptidy_utf16)
cliptidy_warnings(cliptidy_windows)

configure_file(platform/win32/cliptidy.manifest.in cliptidy.manifest @ONLY)
configure_file(platform/win32/cliptidy.rc.in cliptidy.rc @ONLY)

# Nothing beyond Windows' own DLLs: the C++ runtime is linked in.
set(cliptidy_static_runtime -static -static-libgcc -static-libstdc++)

# build/win32/cliptidy.exe (the product) or build/win64/cliptidy.exe: GUI subsystem, no console.
add_executable(cliptidy WIN32
  platform/main_win32.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/cliptidy.rc)
target_link_libraries(cliptidy PRIVATE cliptidy_windows)
target_link_options(cliptidy PRIVATE ${cliptidy_static_runtime})
cliptidy_warnings(cliptidy)

# Used only by the Wine tests: sets, reads and holds the clipboard, answers message boxes.
add_executable(clipboard_helper tests/wine/clipboard_helper.cpp)
target_link_options(clipboard_helper PRIVATE ${cliptidy_static_runtime})
cliptidy_warnings(clipboard_helper)
