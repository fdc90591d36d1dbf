# Runs PROGRAM with ARGS (a ;-list) and checks its exit status (STATUS), that
# standard output matches OUT and that standard error matches ERR (empty by
# default: nothing logged).
#   cmake -DPROGRAM=quorvane "-DARGS=--help" -DSTATUS=0 -DOUT=regex [-DERR=regex] -P expect_run.cmake
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc STREQUAL "${STATUS}")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} ended with ${rc}, not ${STATUS}:\n${out}\n${err}")
endif()
if(NOT out MATCHES "${OUT}")
  message(FATAL_ERROR "its output does not match \"${OUT}\":\n${out}")
endif()
if(NOT DEFINED ERR)
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "it wrote to standard error:\n${err}")
  endif()
elseif(NOT err MATCHES "${ERR}")
  message(FATAL_ERROR "its standard error does not match \"${ERR}\":\n${err}")
endif()
