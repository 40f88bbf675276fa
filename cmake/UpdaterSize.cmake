# The updaters reach their users with every update, so what they weigh counts;
# the packer and the tests are built for the machines of the people who make
# them.
#
# quill_updater_code(TARGET...) marks code that goes into an updater. The
# optimised builds compile it for size: an update's time goes into inflating
# (zlib or ISA-L, built elsewhere) and into the file system, and the Linux
# updater took the same CPU time for 320 MB in 20,000 files at -Os as at -O2
# while its code shrank by half. Each function and data object gets a section
# of its own, so that the updaters' link (quill_updater_link) leaves out the
# ones they never use.
function(quill_updater_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections
                           $<$<CONFIG:Release,MinSizeRel,RelWithDebInfo>:-Os>)
  endforeach()
endfunction()

# quill_updater_link(TARGET) links an updater program, itself updater code,
# without the sections that nothing in it refers to. A Linux updater also
# gets the note that marks it as one (package/updater_mark.h), which the
# packer looks for before it stamps a package into a program; the Windows
# updater carries its mark in its version resource.
function(quill_updater_link target)
  quill_updater_code(${target})
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(NOT WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app/updater_note.cpp)
  endif()
endfunction()

# quill_updater_size_test(NAME FILE LIMIT) adds a test that fails when the
# updater that users receive, FILE, grows past LIMIT bytes.
function(quill_updater_size_test name file limit)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DFILE=${file} -DLIMIT=${limit}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckFileSize.cmake)
endfunction()
