# Fails when FILE is missing or holds more than LIMIT bytes:
#   cmake -DFILE=path -DLIMIT=bytes -P CheckFileSize.cmake
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} is missing; build it first")
endif()
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} holds ${size} bytes, more than the ${LIMIT} it may")
endif()
message(STATUS "${FILE}: ${size} bytes of at most ${LIMIT}")
