# The tests that need only the engine, physics and navigation, built by the browser build
# and run under node: `make test-web-nav`, or ctest in the web build's folder. Their sources
# are the desktop tests', unchanged.
find_program(TB_NODE node REQUIRED)
enable_testing()

function(tb_web_test name)
  cmake_parse_arguments(T "" "" "DIRS;FILES;MODULES" ${ARGN})
  set(srcs "")
  foreach(f ${T_FILES})
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/${f})
  endforeach()
  foreach(d ${T_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  add_executable(${name} EXCLUDE_FROM_ALL ${srcs})  # built by make test-web-nav, not make web
  target_compile_options(${name} PRIVATE ${TB_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_MODULES} GTest::gtest_main GTest::gmock)
  target_link_options(${name} PRIVATE -sENVIRONMENT=node -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
                      -fexceptions)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # Node 20 runs Emscripten's output only with its own fetch turned off.
  add_test(NAME ${name} COMMAND ${TB_NODE} --no-experimental-fetch ${CMAKE_BINARY_DIR}/${name}.js)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

tb_web_test(navigation_test_web DIRS navigation MODULES tb_engine tb_physics tb_nav)
tb_web_test(physics_test_web DIRS physics MODULES tb_engine tb_physics)
tb_web_test(compat_test_web DIRS web_platform)
tb_web_test(random_test_web FILES engine/random_test.cpp MODULES tb_engine)
