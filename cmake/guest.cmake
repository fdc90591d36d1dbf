# Guest programs: freestanding PowerPC code for the translator, and static
# PowerPC Linux programs that run the same code under qemu-ppc.
find_program(QV_PPC_GCC powerpc-linux-gnu-gcc REQUIRED)
find_program(QV_QEMU_PPC qemu-ppc)

set(QV_GUEST_FLAGS -mcpu=750 -mbig -fno-pic -nostdlib -ffreestanding -msdata=none -O2
    -fno-asynchronous-unwind-tables -Wa,-mregnames -Wa,--noexecstack -Wl,--build-id=none -Wall -Wextra)
set(QV_GUEST_LDSCRIPT ${PROJECT_SOURCE_DIR}/guest/ld/gekko.ld)

# qv_guest_program(NAME SOURCES <files> [DEPENDS <headers>] [FLAGS <flags>])
# Builds NAME.elf with our linker script (.text at 0x80003100), NAME.dol and
# NAME.symbols.txt in the current binary directory; target NAME.
function(qv_guest_program name)
  cmake_parse_arguments(G "" "" "SOURCES;DEPENDS;FLAGS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  list(TRANSFORM G_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  add_custom_command(
    OUTPUT ${dir}/${name}.elf
    COMMAND ${QV_PPC_GCC} ${QV_GUEST_FLAGS} ${G_FLAGS} -I${CMAKE_CURRENT_SOURCE_DIR} -static -no-pie -T ${QV_GUEST_LDSCRIPT}
            -Wl,--no-warn-rwx-segments ${G_SOURCES} -lgcc -o ${dir}/${name}.elf
    DEPENDS ${G_SOURCES} ${G_DEPENDS} ${QV_GUEST_LDSCRIPT}
    COMMENT "Guest program ${name}" VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/${name}.dol ${dir}/${name}.symbols.txt
    COMMAND elf2dol ${dir}/${name}.elf ${dir}/${name}.dol ${dir}/${name}.symbols.txt
    DEPENDS elf2dol ${dir}/${name}.elf VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${dir}/${name}.dol ${dir}/${name}.symbols.txt)
endfunction()

# qv_guest_module(NAME PROGRAM <program> LOAD <addr> BSS <addr> SOURCES <files> [DEPENDS <headers>] [FLAGS <flags>])
# Builds the relocatable NAME.o and, resolved against the guest program
# PROGRAM (of qv_guest_program, same directory), the module NAME.rel with
# NAME.symbols.txt: its symbols as linked at LOAD with its bss at BSS.
function(qv_guest_module name)
  cmake_parse_arguments(G "" "PROGRAM;LOAD;BSS" "SOURCES;DEPENDS;FLAGS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  list(TRANSFORM G_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  add_custom_command(
    OUTPUT ${dir}/${name}.o
    COMMAND ${QV_PPC_GCC} ${QV_GUEST_FLAGS} -fno-common ${G_FLAGS} -I${CMAKE_CURRENT_SOURCE_DIR} -r ${G_SOURCES}
            -o ${dir}/${name}.o
    DEPENDS ${G_SOURCES} ${G_DEPENDS}
    COMMENT "Guest module ${name}" VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/${name}.rel ${dir}/${name}.symbols.txt
    COMMAND elf2rel ${dir}/${name}.o ${dir}/${G_PROGRAM}.elf ${dir}/${name}.rel --symbols ${dir}/${name}.symbols.txt
            --load ${G_LOAD} --bss ${G_BSS}
    DEPENDS elf2rel ${dir}/${name}.o ${dir}/${G_PROGRAM}.elf VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${dir}/${name}.rel ${dir}/${name}.symbols.txt)
  add_dependencies(${name} ${G_PROGRAM})
endfunction()

# qv_guest_linux_program(NAME SOURCES <files> [DEPENDS <headers>] [FLAGS <flags>])
# A static PowerPC Linux executable NAME (no C library: the sources bring
# their own start-up and system calls), for qemu-ppc.
function(qv_guest_linux_program name)
  cmake_parse_arguments(G "" "" "SOURCES;DEPENDS;FLAGS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  list(TRANSFORM G_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  add_custom_command(
    OUTPUT ${dir}/${name}.elf
    COMMAND ${QV_PPC_GCC} ${QV_GUEST_FLAGS} ${G_FLAGS} -I${CMAKE_CURRENT_SOURCE_DIR} -static -no-pie
            ${G_SOURCES} -lgcc -o ${dir}/${name}.elf
    DEPENDS ${G_SOURCES} ${G_DEPENDS}
    COMMENT "Guest Linux program ${name}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${dir}/${name}.elf)
endfunction()

# A build for the player's processor: the translated code compiled for the
# configuring machine (QV_HOST_TUNED, or HOST_TUNED on one translation).
option(QV_HOST_TUNED "Compile the translated code for this machine's processor" OFF)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=native QV_HAVE_MARCH_NATIVE)
if(QV_HAVE_MARCH_NATIVE)
  set(QV_HOST_ARCH_FLAGS -march=native)
endif()

# qv_translate(TARGET <lib> CONFIG <file> [DOL <file>] [SYMBOLS <file>] [OUT <dir>] [HOOKS_ONLY]
#              [HOST_TUNED] [DEPENDS <targets>])
# Runs recomp and builds its output (gen/code_000..095.cpp, gen/table.cpp in
# the build tree, or in OUT) into the static library <lib>. HOOKS_ONLY
# translates nothing but the hook stubs: every other function runs in the
# interpreter.
function(qv_translate)
  cmake_parse_arguments(T "HOOKS_ONLY;HOST_TUNED" "TARGET;CONFIG;DOL;SYMBOLS;OUT" "DEPENDS" ${ARGN})
  set(gen ${CMAKE_BINARY_DIR}/gen)
  if(T_OUT)
    set(gen ${T_OUT})
  endif()
  file(MAKE_DIRECTORY ${gen})
  set(outputs ${gen}/table.cpp)
  foreach(i RANGE 0 95)
    string(LENGTH "${i}" n)
    if(n EQUAL 1)
      set(i "00${i}")
    elseif(n EQUAL 2)
      set(i "0${i}")
    endif()
    list(APPEND outputs ${gen}/code_${i}.cpp)
  endforeach()
  # The depfile adds the module files the configuration names.
  set(args --config ${T_CONFIG} --out ${gen} --depfile ${gen}/recomp.d)
  set(deps recomp ${T_CONFIG})
  if(T_HOOKS_ONLY)
    list(APPEND args --hooks-only)
  endif()
  if(T_DOL)
    list(APPEND args --dol ${T_DOL})
    list(APPEND deps ${T_DOL})
  endif()
  if(T_SYMBOLS)
    list(APPEND args --symbols ${T_SYMBOLS})
    list(APPEND deps ${T_SYMBOLS})
  endif()
  add_custom_command(OUTPUT ${outputs} COMMAND recomp ${args} DEPENDS ${deps} ${T_DEPENDS}
                     DEPFILE ${gen}/recomp.d COMMENT "Translating guest code" VERBATIM)
  add_library(${T_TARGET} STATIC ${outputs})
  # A build for the processor it runs on (QV_HOST_TUNED for all, HOST_TUNED
  # for one translation): the generated code takes what the configuring
  # machine has (movbe, FMA, AVX); the rest of the program stays portable.
  set(tuned OFF)
  if((QV_HOST_TUNED OR T_HOST_TUNED) AND QV_HOST_ARCH_FLAGS)
    set(tuned ON)
  endif()
  qv_translated_options(${T_TARGET} ${tuned})
  # The runtime's contract header is most of a small chunk's compile time:
  # every translation shares one precompiled copy (same options; a tuned
  # one among portable ones has its own).
  set(pch qv_translated_pch)
  if(tuned AND NOT QV_HOST_TUNED)
    set(pch qv_translated_pch_tuned)
  endif()
  if(NOT TARGET ${pch})
    add_library(${pch} STATIC ${PROJECT_SOURCE_DIR}/cmake/translated_pch.cpp)
    qv_translated_options(${pch} ${tuned})
    target_precompile_headers(${pch} PRIVATE ${PROJECT_SOURCE_DIR}/src/runtime/contract.h)
  endif()
  target_precompile_headers(${T_TARGET} REUSE_FROM ${pch})
endfunction()

# What translated code is compiled with (TUNED: for this machine's processor).
function(qv_translated_options target tuned)
  target_link_libraries(${target} PUBLIC qv_mem qv_ppc)
  # Line tables only: a backtrace still names the guest function and line,
  # and full variable information is a large share of the compile time.
  if(CMAKE_BUILD_TYPE MATCHES "Deb|RelWithDebInfo")
    target_compile_options(${target} PRIVATE -g1)
  endif()
  # The same floating-point results as the guest: no fused multiply-adds.
  target_compile_options(${target} PRIVATE -ffp-contract=off -Wno-unused-label -Wno-unused-variable
                         -Wno-unused-but-set-variable)
  # Accesses call their slow paths from inline code (runtime/cpu/access.h),
  # which must not find live data below the stack pointer.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    target_compile_options(${target} PRIVATE -mno-red-zone)
    target_compile_definitions(${target} PRIVATE QV_NO_RED_ZONE)
  endif()
  if(tuned)
    target_compile_options(${target} PRIVATE ${QV_HOST_ARCH_FLAGS})
  endif()
endfunction()
