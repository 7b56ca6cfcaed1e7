# Settings of the build, compiled into generated/config/build_settings.hpp.
# Components take them as constructor arguments; an empty key switches its
# feature off. Later features add their settings here.
set(QUILLMAR_MASTER_HOST "" CACHE STRING "Master server host name")

configure_file(${PROJECT_SOURCE_DIR}/config/build_settings.hpp.in
  ${PROJECT_BINARY_DIR}/generated/config/build_settings.hpp @ONLY)
