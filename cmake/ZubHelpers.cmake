# Build helpers shared by every folder: shader embedding, warning flags,
# plug-in modules. (Binary resources are embedded by EmbedText.cmake.)

# zub_embed_shaders(<library> NAMESPACE <ns> HEADER <Name.h> [FIRST_FILE <n>]
#                   [INCLUDE_DIRS dir...] FILES NAME1 path1 NAME2 path2 ...)
# A static library of GLSL files embedded at build time by
# cmake/embed_shaders.py: `const ffglex::ShaderText NAME` each (declared in
# the generated <Name.h>), its `#include "x.glsl"` lines resolved (next to the
# file, then in INCLUDE_DIRS) and `#line` directives written with file numbers
# from FIRST_FILE (default 1) on. Programs that join texts of two embeddings
# need number ranges that do not overlap.
function(zub_embed_shaders lib)
  cmake_parse_arguments(E "" "NAMESPACE;HEADER;FIRST_FILE" "INCLUDE_DIRS;FILES" ${ARGN})
  if(NOT E_FIRST_FILE)
    set(E_FIRST_FILE 1)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${lib})
  get_filename_component(stem ${E_HEADER} NAME_WE)
  set(cpp ${dir}/${stem}.cpp)
  set(header ${dir}/${E_HEADER})
  set(inputs "")
  set(deps ${PROJECT_SOURCE_DIR}/cmake/embed_shaders.py)
  set(args ${E_FILES})
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${i} name)
    list(GET args ${j} path)
    get_filename_component(abs "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND inputs "${name}=${abs}")
    get_filename_component(folder "${abs}" DIRECTORY)
    list(APPEND include_globs "${folder}/*.glsl")
  endforeach()
  set(include_args "")
  foreach(folder IN LISTS E_INCLUDE_DIRS)
    get_filename_component(abs "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND include_args --include-dir ${abs})
    list(APPEND include_globs "${abs}/*.glsl")
  endforeach()
  # Any GLSL file an include can reach is a dependency.
  file(GLOB glsl_files CONFIGURE_DEPENDS ${include_globs})
  add_custom_command(
    OUTPUT ${cpp} ${header}
    COMMAND ${ZUB_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/embed_shaders.py --out ${cpp} --header ${header}
            --namespace ${E_NAMESPACE} --first ${E_FIRST_FILE} --root ${PROJECT_SOURCE_DIR} ${include_args}
            ${inputs}
    DEPENDS ${deps} ${glsl_files}
    COMMENT "Embedding shaders into ${cpp}"
    VERBATIM)
  add_library(${lib} STATIC ${cpp} ${header})
  target_include_directories(${lib} PUBLIC ${dir})
  target_link_libraries(${lib} PUBLIC zub_ffgl)  # ShaderSource.h
  zub_warnings(${lib})
endfunction()

# Every target of ours builds with these; third-party code (glad's generated
# loader, stb) stays outside them and its headers are SYSTEM includes.
option(ZUB_WERROR "Treat compiler warnings as errors" ON)
function(zub_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
  if(ZUB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zub_add_plugin(<target> OUTPUT_NAME <name> SOURCES ... LIBS ...)
# An FFGL plug-in module: one self-contained .so (Windows: .dll) in the build
# root exporting only plugMain and SetLogCallback (the linker must keep them
# although nothing in the module calls them). macOS: a Mach-O bundle file
# (<name> in the build tree; `make macos` wraps it into <name>.bundle).
function(zub_add_plugin target)
  cmake_parse_arguments(P "" "OUTPUT_NAME;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES} ${PROJECT_SOURCE_DIR}/ffgl/FFGLModuleUnload.cpp)
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/version)  # ZubVersion.h
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${CMAKE_BINARY_DIR})
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${P_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  if(WIN32)
    # The .def file is the export list; the runtimes are linked statically
    # for every Windows target (top-level CMakeLists.txt). Shipped builds are
    # stripped: DWARF means nothing to a Windows debugger, and it is most of
    # the file.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/plugin.def)
    target_link_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
    # The version resource Explorer and hosts show (Details tab).
    set(ZUB_RC_NAME "${P_OUTPUT_NAME}")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/plugin.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  elseif(APPLE)
    # Linked by ld64.lld (cmake/macos/zig-cc): the C++ runtimes Zig builds
    # are linked in, dead code stripped, and only the two entry points are
    # exported. The file is ad-hoc signed; `make macos` puts both
    # architectures into the bundle.
    zub_macos_runtimes()
    add_dependencies(${target} zub_macos_runtimes)
    target_link_options(${target} PRIVATE
      -Wl,-exported_symbols_list,${PROJECT_SOURCE_DIR}/cmake/plugin.exp)
    target_link_libraries(${target} PRIVATE ${ZUB_MACOS_RUNTIME_LIBS})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.exp)
    # The bundle's executable has no suffix; the linker names the signature
    # after the file.
    set_target_properties(${target} PROPERTIES SUFFIX "")
  else()
    target_link_options(${target} PRIVATE
      -Wl,--undefined=plugMain -Wl,--undefined=SetLogCallback
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map
      -Wl,--no-undefined -static-libstdc++ -static-libgcc)
  endif()
  zub_warnings(${target})
endfunction()

# The C++ runtimes Zig compiles for the macOS target (libc++, libc++abi,
# compiler_rt), copied into the build tree once (cmake/macos/zig-runtimes.sh;
# Zig keeps them in its cache, so a fresh build tree does not rebuild them).
function(zub_macos_runtimes)
  set(dir ${CMAKE_BINARY_DIR}/macos-runtimes)
  set(libs ${dir}/libc++.a ${dir}/libc++abi.a ${dir}/libcompiler_rt.a)
  set(ZUB_MACOS_RUNTIME_LIBS ${libs} PARENT_SCOPE)
  if(TARGET zub_macos_runtimes)
    return()
  endif()
  add_custom_command(OUTPUT ${libs}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/macos/zig-runtimes.sh ${ZUB_ZIG} ${ZUB_ZIG_ARCH} ${dir}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/macos/zig-runtimes.sh ${PROJECT_SOURCE_DIR}/cmake/zig/package-lock.json
    COMMENT "C++ runtimes for ${ZUB_ZIG_TARGET} (Zig)"
    VERBATIM)
  add_custom_target(zub_macos_runtimes DEPENDS ${libs})
endfunction()
