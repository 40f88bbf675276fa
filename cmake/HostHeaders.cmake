# CLI11 and toml++ are header-only here. The cross build cannot add the
# host's /usr/include (its C library headers would shadow MinGW's), so it
# sees just these two folders through links of their own. Targets that use
# them link quill_host_headers.
add_library(quill_host_headers INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(QUILL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${QUILL_HOST_HEADERS})
  foreach(folder CLI toml++)
    if(NOT EXISTS ${QUILL_HOST_HEADERS}/${folder})
      file(CREATE_LINK /usr/include/${folder} ${QUILL_HOST_HEADERS}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(quill_host_headers SYSTEM INTERFACE ${QUILL_HOST_HEADERS})
endif()
