# Host build: portable sources only, tests under sanitizers, fuzz targets,
# benchmarks.
if(QIV_SANITIZE)
  add_compile_options(-fsanitize=${QIV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QIV_SANITIZE})
endif()
find_package(Threads REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2_16 REQUIRED IMPORTED_TARGET libpcre2-16)
add_library(qiv_pcre2 INTERFACE)
target_link_libraries(qiv_pcre2 INTERFACE PkgConfig::PCRE2_16)
target_compile_definitions(qiv_pcre2 INTERFACE PCRE2_CODE_UNIT_WIDTH=16)

qiv_layer_libraries(HOST)
target_link_libraries(qiv_core PUBLIC Threads::Threads qiv_pcre2)
# SHA-256 of media archives (executor/media_acquisition_host.cpp): nettle.
pkg_check_modules(QIV_NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(qiv_executor PUBLIC PkgConfig::QIV_NETTLE)
# Image decoders (ui/image_*.cpp): Debian's libpng, libjpeg and zlib.
pkg_check_modules(QIV_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
target_link_libraries(qiv_ui PUBLIC PkgConfig::QIV_IMAGE_LIBS)
include(cmake/Litehtml.cmake)
target_link_libraries(qiv_ui PUBLIC qiv_litehtml)
include(cmake/Pugixml.cmake)
add_library(qiv_tools_lib STATIC ${QIV_TOOLS_LIB_SOURCES})
target_link_libraries(qiv_tools_lib PUBLIC qiv_core)

# Host programs (builders and other tools for tests and the demo).
file(GLOB host_tools CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
foreach(src ${host_tools})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} qiv_engine qiv_tools_lib)
endforeach()

if(QIV_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QIV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_library(qiv_test_support STATIC ${support})
  target_link_libraries(qiv_test_support PUBLIC qiv_engine qiv_tools_lib GTest::gtest GTest::gmock)
  # The archive library's portable parts and their tests.
  add_subdirectory(archive)

  # No source file includes a folder above its own layer (cmake/layers.txt).
  add_test(NAME host.layers COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}
           -P ${CMAKE_SOURCE_DIR}/tests/layers/check_layers.cmake)
  set_tests_properties(host.layers PROPERTIES LABELS host)

  # The host tools are tested by running them.
  file(GLOB tool_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/*_test.cpp)
  if(tool_tests)
    add_executable(tools_tests ${tool_tests})
    target_link_libraries(tools_tests qiv_test_support)
    add_dependencies(tools_tests setup_builder)
    target_compile_definitions(tools_tests PRIVATE
      QIV_SETUP_BUILDER="$<TARGET_FILE:setup_builder>" QIV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(tools_tests TEST_PREFIX "host.tools." PROPERTIES LABELS host DISCOVERY_TIMEOUT 60)
  endif()

  foreach(folder ${QIV_FOLDERS})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp)
    if(tests)
      add_executable(${folder}_tests ${tests})
      target_link_libraries(${folder}_tests qiv_test_support)
      # QIV_SOURCE_DIR names the source tree, as for the Wine tests, so
      # that a test can read its fixture files.
      gtest_discover_tests(${folder}_tests
        TEST_PREFIX "host.${folder}."
        PROPERTIES LABELS host ENVIRONMENT "QIV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
        DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()

  # Component-stream fixtures turned into binaries by an independent
  # converter (Free Pascal's ObjectTextToBinary), for the byte-level check of
  # the form text compiler and the stream reader (tests/ui/form_crosscheck_test.cpp).
  find_program(QIV_FPC fpc)
  if(TARGET ui_tests AND QIV_FPC)
    set(form_fixtures ${CMAKE_SOURCE_DIR}/tests/ui/fixtures)
    set(form_fixture_bin ${CMAKE_BINARY_DIR}/form-fixtures)
    add_custom_command(OUTPUT ${form_fixture_bin}/form_convert
      COMMAND ${CMAKE_COMMAND} -E make_directory ${form_fixture_bin}/units
      COMMAND ${QIV_FPC} -v0 -FU${form_fixture_bin}/units -o${form_fixture_bin}/form_convert
              ${form_fixtures}/form_convert.pas
      DEPENDS ${form_fixtures}/form_convert.pas VERBATIM)
    file(GLOB form_texts CONFIGURE_DEPENDS ${form_fixtures}/*.txt)
    set(form_bins)
    foreach(txt ${form_texts})
      get_filename_component(stem ${txt} NAME_WE)
      add_custom_command(OUTPUT ${form_fixture_bin}/${stem}.bin
        COMMAND ${form_fixture_bin}/form_convert text ${txt} ${form_fixture_bin}/${stem}.bin
        DEPENDS ${form_fixture_bin}/form_convert ${txt} VERBATIM)
      list(APPEND form_bins ${form_fixture_bin}/${stem}.bin)
    endforeach()
    add_custom_target(form_fixtures DEPENDS ${form_bins})
    add_dependencies(ui_tests form_fixtures)
    target_compile_definitions(ui_tests PRIVATE
      QIV_FORM_FIXTURES="${form_fixtures}" QIV_FORM_FIXTURE_BIN="${form_fixture_bin}")
  endif()
endif()

if(QIV_FUZZ)
  # The libraries are built with the fuzzer's coverage instrumentation, so that
  # a target is guided by the branches of the code it calls, not only by its
  # own file.
  foreach(lib ${QIV_LAYER_LIBRARIES} qiv_archive_portable qiv_litehtml qiv_gumbo qiv_pugixml)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  # Each target is also run briefly over its seed corpus as a test, so that a
  # parser change that crashes on known inputs fails the suite.
  file(GLOB_RECURSE fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src ${fuzzers})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(dir ${src} DIRECTORY)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} qiv_engine)
    # The archive library's portable parts are a library of their own.
    if(dir MATCHES "/fuzz/archive$")
      target_link_libraries(${name} qiv_archive_portable)
    endif()
    # A target whose every input runs a whole parse and layout (the HTML
    # viewer's load path, some 20 inputs a second under the sanitizers)
    # makes fewer runs.
    set(runs 30000)
    if(name STREQUAL "html_load_fuzz")
      set(runs 600)
    endif()
    set(corpus ${dir}/corpus/${name})
    set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
    add_test(NAME host.fuzz.${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              sh -c "rm -rf '${work}' && mkdir -p '${work}' && exec \"$0\" -runs=${runs} -max_len=4096 -timeout=10 '${work}' '${corpus}'"
              $<TARGET_FILE:${name}>)
    set_tests_properties(host.fuzz.${name} PROPERTIES LABELS host)
  endforeach()
endif()

if(QIV_BENCH)
  find_package(benchmark REQUIRED)
  file(GLOB_RECURSE benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(src ${benches})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} qiv_engine qiv_tools_lib benchmark::benchmark)
  endforeach()
endif()
