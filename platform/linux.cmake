# Linux: ICU for the locale order, the module lookup for failure reports.
find_package(ICU REQUIRED COMPONENTS uc i18n)

add_library(cliptidy_linux STATIC
  platform/icu_comparison.cpp
  platform/module_posix.cpp)
target_link_libraries(cliptidy_linux PUBLIC cliptidy_app ICU::uc ICU::i18n ${CMAKE_DL_LIBS})
cliptidy_warnings(cliptidy_linux)
