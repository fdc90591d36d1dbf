# The game the build is made for, and the player's disc it is translated from.
#
# QUORVANE_CONFIG_DIR names the build configuration (game.txt: the disc's ID
# and revision; recomp.json and symbols.txt for the translator); by default
# config/GKVE7Q. QV_GAME_ID and QV_GAME_REVISION default to its game.txt.
#
# QUORVANE_DISC=<image> (.iso, .gcm, .rvz, .wia): at configure time the disc
# is read with our own reader (disctool, built on the spot), checked against
# QV_GAME_ID and QV_GAME_REVISION, and its main executable and the modules the
# configuration names are extracted into <build>/disc/, where a copy of the
# configuration's recomp.json finds them. qv_game_translation() then
# translates those instead of the default program.

set(QUORVANE_CONFIG_DIR ${PROJECT_SOURCE_DIR}/config/GKVE7Q CACHE PATH "Build configuration of the game")
set(QUORVANE_DISC "" CACHE FILEPATH "The player's disc image to translate the game from (ISO, GCM, RVZ or WIA)")

# Reads <dir>/game.txt into QV_GAME_ID and QV_GAME_REVISION.
function(qv_read_game_config)
  get_filename_component(dir "${QUORVANE_CONFIG_DIR}" ABSOLUTE)
  set(file ${dir}/game.txt)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "QUORVANE_CONFIG_DIR: ${dir} has no game.txt (the disc's ID and revision)")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^[a-z]+ *=")
  set(game_id "")
  set(game_revision "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(id|revision) *= *(.*[^ ]) *$")
      set(game_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  # Given on the command line the values stand until game.txt or the
  # directory changes.
  set(from "${dir}:${game_id}:${game_revision}")
  if(NOT DEFINED CACHE{QV_GAME_ID} OR (DEFINED CACHE{QV_GAME_FROM} AND NOT QV_GAME_FROM STREQUAL from))
    set(QV_GAME_ID "${game_id}" CACHE STRING "Disc ID of the game the build was translated from" FORCE)
    set(QV_GAME_REVISION "${game_revision}" CACHE STRING "Disc revision of the game the build was translated from"
        FORCE)
  endif()
  set(QV_GAME_FROM "${from}" CACHE INTERNAL "the game.txt QV_GAME_ID came from")
  if(NOT QV_GAME_ID MATCHES "^[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$" OR NOT QV_GAME_REVISION MATCHES
                                                                                       "^[0-9]+$")
    message(FATAL_ERROR "QV_GAME_ID must be six characters and QV_GAME_REVISION a number "
                        "(now '${QV_GAME_ID}', '${QV_GAME_REVISION}', from ${file})")
  endif()
endfunction()

# Builds disctool alone into <build>/disctool-host; sets QV_HOST_DISCTOOL.
function(qv_build_host_disctool)
  set(bin ${PROJECT_BINARY_DIR}/disctool-host)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/tools/disctool/host -B ${bin} -G ${CMAKE_GENERATOR}
            -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "QUORVANE_DISC: cannot build the disc reader (disctool) to read the image:\n${out}")
  endif()
  set(QV_HOST_DISCTOOL ${bin}/disctool/disctool PARENT_SCOPE)
endfunction()

# Runs the configure-time disctool; a failure stops the configure step with
# the reader's message.
function(qv_disctool out_var)
  execute_process(COMMAND ${QV_HOST_DISCTOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(STRIP "${err}" err)
    string(REGEX REPLACE "^disctool: " "" err "${err}")
    string(FIND "${err}" "${ARGV2}: " at)
    if(at EQUAL 0)
      string(LENGTH "${ARGV2}: " n)
      string(SUBSTRING "${err}" ${n} -1 err)
    endif()
    message(FATAL_ERROR "QUORVANE_DISC: cannot use this image.\n  image: ${ARGV2}\n  ${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# A module's place in the build's disc directory: a relative path with no
# "..", and not the executable or the configuration.
function(qv_check_inside path what)
  set(outside OFF)
  if(IS_ABSOLUTE "${path}" OR path STREQUAL "" OR path MATCHES "(^|/)\\.\\.(/|$)")
    set(outside ON)
  elseif(path MATCHES "^(\\./)?(main\\.dol|recomp\\.json)$")
    set(outside ON)
  endif()
  if(outside)
    message(FATAL_ERROR "QUORVANE_DISC: a module would be extracted outside the build tree.\n"
                        "  ${what}: \"${path}\" must be a relative path inside the configuration directory, "
                        "other than main.dol and recomp.json")
  endif()
endfunction()

# Sets QV_TRANSLATE_CONFIG, QV_TRANSLATE_DOL, QV_TRANSLATE_SYMBOLS and
# QV_TRANSLATE_DEPENDS for qv_translate.
function(qv_game_translation)
  if(NOT QUORVANE_DISC)
    set(QV_TRANSLATE_CONFIG ${QV_GAME_CONFIG} PARENT_SCOPE)
    set(QV_TRANSLATE_DOL ${QV_GAME_DOL} PARENT_SCOPE)
    set(QV_TRANSLATE_SYMBOLS ${QV_GAME_SYMBOLS} PARENT_SCOPE)
    set(QV_TRANSLATE_DEPENDS "" PARENT_SCOPE)
    return()
  endif()

  get_filename_component(image "${QUORVANE_DISC}" ABSOLUTE)
  get_filename_component(config_dir "${QUORVANE_CONFIG_DIR}" ABSOLUTE)
  set(config ${config_dir}/recomp.json)
  if(NOT EXISTS ${config})
    message(FATAL_ERROR "QUORVANE_CONFIG_DIR: ${config_dir} has no recomp.json")
  endif()
  file(READ ${config} json)
  string(JSON symbols ERROR_VARIABLE json_error GET "${json}" symbols)
  if(json_error)
    message(FATAL_ERROR "${config}: names no symbol list (\"symbols\"): ${json_error}")
  endif()
  if(NOT IS_ABSOLUTE "${symbols}")
    set(symbols ${config_dir}/${symbols})
  endif()

  qv_build_host_disctool()
  qv_disctool(info info ${image})
  foreach(field id revision disc title kind)
    string(REGEX MATCH "(^|\n)${field} +([^\n]*)" _ "${info}")
    set(disc_${field} "${CMAKE_MATCH_2}")
  endforeach()
  if(NOT disc_id STREQUAL QV_GAME_ID OR NOT disc_revision STREQUAL QV_GAME_REVISION)
    message(FATAL_ERROR "QUORVANE_DISC: not the disc this build is configured for.\n"
                        "  image: ${image}\n"
                        "  it holds \"${disc_title}\", ID ${disc_id}, revision ${disc_revision};\n"
                        "  the build needs ID ${QV_GAME_ID}, revision ${QV_GAME_REVISION} (${config_dir}/game.txt)")
  endif()
  message(STATUS "Translating from ${image}: \"${disc_title}\" (${disc_id}, revision ${disc_revision}, "
                 "disc ${disc_disc}, ${disc_kind})")

  # Extracted beside a copy of the configuration, so its relative module
  # paths ("file") land in the build tree; files that did not change keep
  # their dates and the translation is not redone.
  set(out ${PROJECT_BINARY_DIR}/disc)
  set(fresh ${out}/.extracted)
  file(REMOVE_RECURSE ${fresh})
  file(MAKE_DIRECTORY ${fresh})
  configure_file(${config} ${out}/recomp.json COPYONLY)
  qv_disctool(_ dol ${image} ${fresh}/main.dol)
  file(COPY_FILE ${fresh}/main.dol ${out}/main.dol ONLY_IF_DIFFERENT)
  set(extracted ${out}/main.dol)

  string(JSON modules ERROR_VARIABLE json_error LENGTH "${json}" modules)
  if(json_error)
    set(modules 0)
  endif()
  if(modules GREATER 0)
    math(EXPR last "${modules} - 1")
    foreach(i RANGE ${last})
      string(JSON path GET "${json}" modules ${i} path)
      string(JSON file ERROR_VARIABLE json_error GET "${json}" modules ${i} file)
      if(json_error)
        get_filename_component(file "${path}" NAME)
      endif()
      qv_check_inside("${file}" "module ${path} in ${config}")
      get_filename_component(sub "${file}" DIRECTORY)
      file(MAKE_DIRECTORY ${fresh}/${sub} ${out}/${sub})
      qv_disctool(_ extract ${image} ${path} ${fresh}/${file})
      file(COPY_FILE ${fresh}/${file} ${out}/${file} ONLY_IF_DIFFERENT)
      list(APPEND extracted ${out}/${file})
      message(STATUS "  module ${path} -> ${out}/${file}")
    endforeach()
  endif()
  file(REMOVE_RECURSE ${fresh})
  # A replaced image reads anew.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${image})

  set(QV_TRANSLATE_CONFIG ${out}/recomp.json PARENT_SCOPE)
  set(QV_TRANSLATE_DOL ${out}/main.dol PARENT_SCOPE)
  set(QV_TRANSLATE_SYMBOLS ${symbols} PARENT_SCOPE)
  set(QV_TRANSLATE_DEPENDS ${extracted} PARENT_SCOPE)
endfunction()
