# The browser build's libraries: the ones scripts/web-deps.sh built for wasm into the
# sysroot, under the same target names the desktop build finds, so that the modules below
# link the same way on both.
set(TB_WEB_CACHE "$ENV{TB_WEB_CACHE}" CACHE PATH "Where scripts/web-deps.sh built the web libraries")
if(NOT TB_WEB_CACHE)
  set(TB_WEB_CACHE "$ENV{HOME}/.cache/tankbattle-web")
endif()
set(TB_SYSROOT ${TB_WEB_CACHE}/sysroot)
foreach(f ${TB_SYSROOT}/lib/libSDL2.a ${TB_SYSROOT}/lib/libSDL2_mixer.a ${TB_SYSROOT}/lib/libBulletDynamics.a
          ${TB_SYSROOT}/lib/libsqlite3.a ${TB_SYSROOT}/lib/libimgui.a ${TB_SYSROOT}/lib/libstb.a
          ${TB_SYSROOT}/lib/libDetourCrowd.a ${TB_SYSROOT}/lib/libenet.a)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run make web-deps")
  endif()
endforeach()

function(tb_web_library name)
  cmake_parse_arguments(L "" "" "INCLUDES;LIBS;DEFINES;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${L_INCLUDES}"
                                           INTERFACE_LINK_LIBRARIES "${L_LIBS}"
                                           INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}"
                                           INTERFACE_LINK_OPTIONS "${L_OPTIONS}")
endfunction()

# emcc's JavaScript passes need Debian's node modules, whoever runs the build.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

set(I ${TB_SYSROOT}/include)
set(L ${TB_SYSROOT}/lib)
# The C++ library's gaps are filled before every source; <coroutine> comes from web/include.
# Exceptions are off in emcc unless asked for (wasm exceptions left the canvas 0x0).
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/src/platform/web/compat.h" -fexceptions)
# Clang warnings g++ does not give are not errors here: the desktop build judges those lines.
set(TB_WEB_WARNINGS -Wno-deprecated-experimental-coroutine -Wno-potentially-evaluated-expression
    -Wno-unused-private-field)
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/src/platform/web/include)

tb_web_library(Threads::Threads)
tb_web_library(nlohmann_json::nlohmann_json INCLUDES ${I})
tb_web_library(fmt::fmt INCLUDES ${I} DEFINES FMT_HEADER_ONLY)
tb_web_library(spdlog::spdlog INCLUDES ${I} LIBS fmt::fmt DEFINES SPDLOG_FMT_EXTERNAL)
tb_web_library(glm::glm INCLUDES ${I})
tb_web_library(CLI11::CLI11 INCLUDES ${I})
# emcc's own SDL 1 headers are on its system path: SDL2's folder must come first.
tb_web_library(SDL2::SDL2 INCLUDES ${I}/SDL2 ${I} LIBS ${L}/libSDL2.a)
tb_web_library(SDL2_mixer::SDL2_mixer INCLUDES ${I}/SDL2 LIBS ${L}/libSDL2_mixer.a SDL2::SDL2)
tb_web_library(OpenGL::GL INCLUDES ${I} OPTIONS -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)
tb_web_library(OpenGL::EGL)
tb_web_library(PkgConfig::STB INCLUDES ${I}/stb LIBS ${L}/libstb.a)
tb_web_library(PkgConfig::IMGUI INCLUDES ${I}/imgui LIBS ${L}/libimgui.a DEFINES IMGUI_IMPL_OPENGL_ES3)
tb_web_library(PkgConfig::BULLET INCLUDES ${I}/bullet
               LIBS ${L}/libBulletDynamics.a ${L}/libBulletCollision.a ${L}/libLinearMath.a)
tb_web_library(SQLite::SQLite3 INCLUDES ${I} LIBS ${L}/libsqlite3.a)
# ENet from Debian's source; its socket functions are the page's own (websocket_link.cpp,
# added to tb_net below): each datagram one WebSocket message to a relay.
tb_web_library(PkgConfig::ENET INCLUDES ${I} LIBS ${L}/libenet.a OPTIONS -lwebsocket.js)
tb_web_library(PkgConfig::HTTPLIB)
tb_web_library(GTest::gtest INCLUDES ${I} LIBS ${L}/libgtest.a)
tb_web_library(GTest::gmock INCLUDES ${I} LIBS ${L}/libgmock.a GTest::gtest)
tb_web_library(GTest::gtest_main LIBS ${L}/libgtest_main.a GTest::gtest)
unset(I)
unset(L)

# Desktop sources the browser build replaces with its own, in src/platform/web/.
set(TB_WEB_SWAPS
    src/platform/matchmaking/matchmaking_http.cpp src/platform/web/matchmaking_fetch.cpp
    src/platform/engine/main_loop.cpp src/platform/web/main_loop.cpp
    src/platform/prefs/save_sync.cpp src/platform/web/save_sync.cpp
    src/platform/input/text_entry.cpp src/platform/web/text_entry.cpp)
# ...and the ones it adds to a module.
set(TB_WEB_EXTRA_tb_net src/platform/web/websocket_link.cpp)

# The program: tankbattle.js, its wasm and the packed assets (tankbattle.data, mounted at
# /assets), beside the page (index.html).
function(tb_web_program target)
  set(pre ${CMAKE_SOURCE_DIR}/web/pre.js)
  # The interface's fonts, where the desktop finds them (Debian's fonts-dejavu), cut down to
  # the characters the interface draws (its font atlas holds Latin-1, plus the ellipsis of a
  # shortened name): a twentieth of the bytes.
  find_program(TB_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  set(font_files "")
  set(font_subsets "")
  foreach(f DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSans-Oblique.ttf DejaVuSans-BoldOblique.ttf)
    set(path /usr/share/fonts/truetype/dejavu/${f})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${path} is missing: install fonts-dejavu-core and fonts-dejavu-extra")
    endif()
    set(subset ${CMAKE_BINARY_DIR}/fonts/${f})
    add_custom_command(OUTPUT ${subset}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fonts
      COMMAND ${TB_SYSTEM_PYTHON} -m fontTools.subset ${path} --output-file=${subset}
              --unicodes=U+0020-007E,U+00A0-00FF,U+2026,U+FFFD --no-hinting
      DEPENDS ${path} VERBATIM)
    list(APPEND font_subsets ${subset})
    list(APPEND font_files "SHELL:--preload-file ${subset}@${path}")
  endforeach()
  add_custom_target(web_fonts DEPENDS ${font_subsets})
  add_dependencies(${target} web_fonts)
  target_link_options(${target} PRIVATE
    -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=64MB
    -sTOTAL_STACK=1MB
    -sEXIT_RUNTIME=1
    -sFORCE_FILESYSTEM=1
    "-sEXPORTED_RUNTIME_METHODS=['FS','ccall','addRunDependency','removeRunDependency']"
    # SDL's audio resumes itself on the first touch, click or key with these.
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/library_funcs.json
    # The canvas's pixels per CSS pixel come from the page's render scale.
    "SHELL:--js-library ${CMAKE_SOURCE_DIR}/web/render_scale.js"
    -lidbfs.js
    -sFETCH=1
    -fexceptions
    "SHELL:--pre-js ${pre}"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets"
    ${font_files})
  set_target_properties(${target} PROPERTIES SUFFIX ".js" LINK_DEPENDS "${pre};${CMAKE_SOURCE_DIR}/web/render_scale.js")
  file(GLOB_RECURSE assets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${assets} ${font_subsets})
  # The page, its offline copy (service worker), manifest and icons around the program, and
  # every file compressed for the server (scripts/web-page.py).
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/sw.js
                            ${CMAKE_BINARY_DIR}/manifest.webmanifest
    COMMAND ${TB_SYSTEM_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/web-page.py ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
    DEPENDS ${target} ${CMAKE_SOURCE_DIR}/web/shell.html ${CMAKE_SOURCE_DIR}/web/sw.js
            ${CMAKE_SOURCE_DIR}/scripts/web-page.py VERBATIM)
  add_custom_target(web_page ALL DEPENDS ${CMAKE_BINARY_DIR}/index.html)
endfunction()

# A module's sources in the browser build: the desktop ones swapped as above, plus extras.
function(tb_web_sources out module)
  set(result "")
  foreach(src ${${out}})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    list(FIND TB_WEB_SWAPS ${rel} at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET TB_WEB_SWAPS ${at} src)
      set(src ${CMAKE_SOURCE_DIR}/${src})
    endif()
    list(APPEND result ${src})
  endforeach()
  foreach(extra ${TB_WEB_EXTRA_${module}})
    list(APPEND result ${CMAKE_SOURCE_DIR}/${extra})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Recast/Detour built from Debian's source, the same code as the desktop's library.
foreach(l Recast Detour DetourCrowd DetourTileCache DebugUtils)
  tb_web_library(recast::${l} INCLUDES ${TB_SYSROOT}/include/recastnavigation LIBS ${TB_SYSROOT}/lib/lib${l}.a)
endforeach()
