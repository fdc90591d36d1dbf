# Boots a disc image of the demo with the program, headless, and checks the
# guest's reports against the expected list and the exit status.
#   cmake -DPROGRAM=quorvane -DDISC=demo.iso -DEXPECTED=reports.txt -DWORK=dir
#         [-DDOLPHIN_TOOL=dolphin-tool] -P boot_demo.cmake
# With DOLPHIN_TOOL the ISO is first converted to RVZ and the RVZ is booted;
# with TRANSLATED nothing may run in the interpreter; with LOG_MATCH the log
# must match that regular expression; with CODES (a codes.ini whose @name@
# stand for the addresses of SYMBOLS) the program runs those cheat codes.
# Sound goes to SDL2's dummy driver, or
# with NO_AUDIO nowhere; either way it says so once. Graphics are off unless
# GFX is on: then zezedo starts headless (EGL) and the GX stream goes to it.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home)
set(disc ${DISC})
if(DOLPHIN_TOOL)
  set(disc ${WORK}/demo.rvz)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK}/home QT_QPA_PLATFORM=offscreen
            ${DOLPHIN_TOOL} convert -u ${WORK}/home -i ${DISC} -o ${disc} -f rvz -c zstd -l 5 -b 131072
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${disc})
    message(FATAL_ERROR "dolphin-tool convert failed (${rc}): ${out}")
  endif()
endif()
if(NO_AUDIO)
  set(audio_env J5_NO_AUDIO=1)
  set(audio_line "no audio: J5_NO_AUDIO is set")
else()
  set(audio_env SDL_AUDIODRIVER=dummy)
  set(audio_line "output: 32000 Hz stereo, 50 ms buffered")
endif()
set(codes_env)
if(CODES)
  file(READ ${CODES} codes)
  string(REGEX MATCHALL "@[A-Za-z_0-9]+@" names "${codes}")
  list(REMOVE_DUPLICATES names)
  file(STRINGS ${SYMBOLS} symbols)
  foreach(name IN LISTS names)
    string(REPLACE "@" "" bare ${name})
    set(address)
    foreach(line IN LISTS symbols)
      if(line MATCHES "^${bare} = [.a-z]+:0x([0-9A-Fa-f]+);")
        set(address ${CMAKE_MATCH_1})
        break()
      endif()
    endforeach()
    if(NOT address)
      message(FATAL_ERROR "${bare} is not in ${SYMBOLS}")
    endif()
    string(TOUPPER ${address} address)
    string(REPLACE "${name}" "${address}" codes "${codes}")
  endforeach()
  file(WRITE ${WORK}/codes.ini "${codes}")
  set(codes_env J5_CODES=${WORK}/codes.ini)
endif()
if(GFX)
  set(gfx_env J5_CACHE_DIR=${WORK}/cache)
else()
  set(gfx_env J5_NO_GFX=1)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK}/home XDG_DATA_HOME=${WORK}/home ${gfx_env} J5_HEADLESS=1
          J5_LOG_STDERR=1 J5_NO_CARD=1 ${audio_env} ${codes_env} ${ENV} ${PROGRAM} --disc ${disc}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the program ended with ${rc}:\n${err}")
endif()
# The guest's reports: the text of each "game" log line.
# (semicolons are list separators to CMake: kept aside while splitting)
string(REPLACE ";" "<semicolon>" text "${err}")
string(REPLACE "\n" ";" lines "${text}")
set(reports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[ *[0-9.]+ game  \\] (.*)$")
    string(REPLACE "<semicolon>" ";" report "${CMAKE_MATCH_1}")
    string(APPEND reports "${report}\n")
  endif()
endforeach()
# The frame time line's times differ from run to run: "#" in their place.
string(REGEX REPLACE "(frame time: [0-9]+ frames, average )[0-9]+( us, worst )[0-9]+( us)" "\\1#\\2#\\3"
       reports "${reports}")
file(READ ${EXPECTED} expected)
if(NOT reports STREQUAL expected)
  file(WRITE ${WORK}/reports.txt "${reports}")
  message(FATAL_ERROR "the reports differ from ${EXPECTED} (got ${WORK}/reports.txt):\n${reports}\nlog:\n${err}")
endif()
if(NOT err MATCHES "the game returned from its entry point")
  message(FATAL_ERROR "the guest did not end at its entry point:\n${err}")
endif()
string(REGEX MATCHALL "${audio_line}" audio_lines "${err}")
list(LENGTH audio_lines audio_count)
if(NOT audio_count EQUAL 1)
  message(FATAL_ERROR "\"${audio_line}\" was logged ${audio_count} times, not once:\n${err}")
endif()
if(TRANSLATED AND err MATCHES "interpreting code at")
  message(FATAL_ERROR "a translated boot ran code in the interpreter:\n${err}")
endif()
if(GFX AND NOT err MATCHES "Zezedo up: OpenGL backend")
  message(FATAL_ERROR "graphics did not start on OpenGL:\n${err}")
endif()
if(LOG_MATCH AND NOT err MATCHES "${LOG_MATCH}")
  message(FATAL_ERROR "the log does not match \"${LOG_MATCH}\":\n${err}")
endif()
message(STATUS "${disc}: the reports match")
