# qv_link_runtime(TARGET <libs...>)
# Links runtime libraries as one group: lower layers call higher ones
# through their call tables (docs/layers.md), which the higher archives
# define, so the archives refer to each other. qv_trace
# comes with qv_core, whose fatal path prints the trace ring; qv_settings,
# because devices read the live settings record; qv_codepatch, which the
# entry check, the retrace and the cache instructions call; qv_codes, whose
# cheat codes start-up and the retrace run; qv_dolphin, whose command-line
# import start-up runs, with the card format below it; qv_ax with
# qv_hw, whose DSP hands its mails to the sound microcode, and with
# qv_audio, which asks it for 8-channel blocks (a test's own fakes win);
# qv_discord with the stand-ins and the game hooks, which tell it the phase;
# the other online services with qv_session, which starts them and whose
# layers they stand on; qv_input with qv_session or qv_gfx; qv_filemods,
# whose overlay every disc read of the drive goes through; qv_textures with
# qv_gfx, whose start-up and frame end call the texture packs.
function(qv_link_runtime target)
  if(ARGN)
    set(group ${ARGN} qv_codepatch qv_dolphin qv_card qv_codes qv_packs qv_filemods qv_rel qv_core qv_trace qv_settings)
    if(qv_hw IN_LIST ARGN OR qv_audio IN_LIST ARGN)
      list(APPEND group qv_ax qv_hw)
    endif()
    if(qv_gfx IN_LIST ARGN)
      list(APPEND group qv_textures)
    endif()
    # The game-state stand-in and the game hooks report to the presence,
    # which shows the updater's version (its own object in qv_update).
    if(qv_standins IN_LIST ARGN)
      list(APPEND group qv_discord qv_update qv_http)
    endif()
    # The session starts the game hooks (whose tracking and skip win over the
    # stand-ins' weak ones) and the menu asks them; the hook stubs of a
    # game's tables need them too, and come with a session.
    if(qv_session IN_LIST ARGN OR qv_menu IN_LIST ARGN)
      list(APPEND group qv_game qv_discord qv_update qv_http)
    endif()
    if(qv_session IN_LIST ARGN)
      list(APPEND group qv_update qv_cpuspeed qv_http)
    endif()
    # Player input stands on the runtime and is called by the retrace of the
    # session and the graphics bridge.
    if(qv_session IN_LIST ARGN OR qv_gfx IN_LIST ARGN)
      list(APPEND group qv_input)
    endif()
    list(REMOVE_DUPLICATES group)
    list(JOIN group "," libs)
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs}>")
  endif()
endfunction()

# Shared helpers for the project's CMake files.

# qv_test(NAME [XVFB] LABELS <labels...> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable registered with CTest under the given labels
# (unit, guest, gpu, slow).
function(qv_test name)
  cmake_parse_arguments(T "XVFB" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  qv_link_runtime(${name} ${T_LIBS})
  target_link_libraries(${name} PRIVATE qv_test_support GTest::gtest GTest::gtest_main)
  # Crash reports in tests name the test's own functions.
  target_link_options(${name} PRIVATE -rdynamic)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Tests that touch the guest window run in forked children; keep them apart
  # so one test's fault handler or zero pages never meet another's.
  # Tests that start an Xvfb of their own take turns (servers started side by
  # side race for display numbers) and carry the one label "xvfb" (a second
  # label would not survive the discovery): make test runs them after the
  # others, alone.
  set(lock)
  if(T_XVFB)
    set(lock RESOURCE_LOCK xvfb)
    set(T_LABELS xvfb)
  endif()
  # The sanitizer build runs only the unit, guest and fiber tests that are
  # not slow (Makefile: test-asan); it does not build the others.
  if(QV_SANITIZE)
    set(sanitized OFF)
    foreach(l IN ITEMS unit guest fiber)
      if(l IN_LIST T_LABELS)
        set(sanitized ON)
      endif()
    endforeach()
    if(NOT sanitized OR slow IN_LIST T_LABELS)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}" ${lock})
endfunction()
