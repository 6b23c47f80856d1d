# Windows build: the engine, the Windows-side tools and the test programs.
enable_language(RC)
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
set(QIV_HOST_CXX c++ CACHE STRING "host compiler for the build's own helper programs")

# Libraries cross-built from Debian source packages by scripts/build-deps.sh.
set(QIV_DEPS ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH "prefix of the cross-built libraries")
add_library(qiv_pcre2 INTERFACE)
target_include_directories(qiv_pcre2 INTERFACE ${QIV_DEPS}/include)
target_compile_definitions(qiv_pcre2 INTERFACE PCRE2_STATIC PCRE2_CODE_UNIT_WIDTH=16)
target_link_libraries(qiv_pcre2 INTERFACE ${QIV_DEPS}/lib/libpcre2-16.a)
# Image decoders (ui/image_*.cpp): libpng and libjpeg-turbo cross-built
# static, over the static zlib of Debian's mingw package.
add_library(qiv_image_libs INTERFACE)
target_include_directories(qiv_image_libs INTERFACE ${QIV_DEPS}/include)
target_link_libraries(qiv_image_libs INTERFACE ${QIV_DEPS}/lib/libpng16.a ${QIV_DEPS}/lib/libjpeg.a
                      /usr/${QIV_TRIPLE}/lib/libz.a)

add_library(qiv_portable STATIC ${QIV_PORTABLE_SOURCES})
target_link_libraries(qiv_portable PUBLIC qiv_pcre2 qiv_image_libs)
add_library(qiv_win STATIC ${QIV_WIN_SOURCES})
target_link_libraries(qiv_win PUBLIC qiv_portable ole32 oleaut32 uuid)
# Portable code calls the Win32 back-ends of its interfaces (case mapping,
# system language answers): the two libraries depend on each other.
target_link_libraries(qiv_portable INTERFACE qiv_win)
set_property(TARGET qiv_portable PROPERTY LINK_INTERFACE_MULTIPLICITY 3)

# The program manifest (administrator rights, Vista to 10, common controls 6)
# is linked into the engine and into every test program, so that version
# queries answer alike in both.
set(QIV_MANIFEST_RC ${CMAKE_SOURCE_DIR}/core/win/manifest.rc)

# The host programs (stubcut, the setup builder, ...) are built by a host
# sub-build of the same tree, so that the engine's post-link step and the
# end-to-end tests can run them.
include(ExternalProject)
set(QIV_HOST_TOOLS ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QIV_HOST_TOOLS}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER=c++ -DCMAKE_BUILD_TYPE=Release
             -DQIV_TESTS=OFF -DQIV_SANITIZE= -DQIV_FUZZ=OFF -DQIV_BENCH=OFF
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QIV_HOST_TOOLS}/stubcut ${QIV_HOST_TOOLS}/form_compile)
set(QIV_STUBCUT ${QIV_HOST_TOOLS}/stubcut)

# The engine's own form resources (ui/forms/*.txt), compiled to component
# streams by the host tool form_compile and carried as RCDATA (ui/win/set_language.rc)
# in the engine and in every program that links the manifest.
set(QIV_FORMS_DIR ${CMAKE_BINARY_DIR}/forms)
add_custom_command(OUTPUT ${QIV_FORMS_DIR}/set_language.dfm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QIV_FORMS_DIR}
  COMMAND ${QIV_HOST_TOOLS}/form_compile ${CMAKE_SOURCE_DIR}/ui/forms/set_language.txt
          ${QIV_FORMS_DIR}/set_language.dfm
  DEPENDS host_tools ${QIV_HOST_TOOLS}/form_compile ${CMAKE_SOURCE_DIR}/ui/forms/set_language.txt
  VERBATIM)
add_custom_target(qiv_forms DEPENDS ${QIV_FORMS_DIR}/set_language.dfm)
set_source_files_properties(${CMAKE_SOURCE_DIR}/ui/win/set_language.rc PROPERTIES
  INCLUDE_DIRECTORIES ${QIV_FORMS_DIR}
  OBJECT_DEPENDS ${QIV_FORMS_DIR}/set_language.dfm)
list(APPEND QIV_MANIFEST_RC ${CMAKE_SOURCE_DIR}/ui/win/set_language.rc)

# The engine. After linking it is stripped and cut to its stub size, so that
# appended setup data starts exactly where the last section ends.
add_executable(qivengine WIN32 core/win/engine_main.cpp ${QIV_MANIFEST_RC})
target_link_libraries(qivengine qiv_win)
target_link_options(qivengine PRIVATE -municode)
add_dependencies(qivengine host_tools)
add_custom_command(TARGET qivengine POST_BUILD
  COMMAND ${CMAKE_STRIP} $<TARGET_FILE:qivengine>
  COMMAND ${QIV_STUBCUT} $<TARGET_FILE:qivengine>
  VERBATIM)

# Windows-side tools (console programs), e.g. the exit-code launcher.
file(GLOB win_tools CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/win/*.cpp)
foreach(src ${win_tools})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} ${QIV_MANIFEST_RC})
  target_link_libraries(${name} qiv_win)
  target_link_options(${name} PRIVATE -municode)
endforeach()

if(QIV_TESTS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QIV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/support/win/*.cpp)
  add_library(qiv_test_support STATIC ${support})
  target_link_libraries(qiv_test_support PUBLIC qiv_win GTest::gtest GTest::gmock)

  set(QIV_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
  set(QIV_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
  add_test(NAME wine.prefix.start
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh start ${QIV_WINE_DIR})
  add_test(NAME wine.prefix.stop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh stop ${QIV_WINE_DIR})
  set_tests_properties(wine.prefix.start PROPERTIES FIXTURES_SETUP wine LABELS wine)
  set_tests_properties(wine.prefix.stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)

  # qiv_wine_test(<name> <sources...>): a test program run under Wine.
  function(qiv_wine_test name)
    add_executable(${name} ${ARGN} ${QIV_MANIFEST_RC})
    target_link_libraries(${name} qiv_test_support)
    add_test(NAME wine.${name} COMMAND ${QIV_WINE_RUN} ${QIV_WINE_DIR} $<TARGET_FILE:${name}>)
    set_tests_properties(wine.${name} PROPERTIES
      FIXTURES_REQUIRED wine LABELS wine TIMEOUT 600
      ENVIRONMENT "QIV_BUILD_DIR=${CMAKE_BINARY_DIR};QIV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endfunction()

  # The exit-code launcher reads codes that a shell would cut to 8 bits.
  add_test(NAME wine.runexit COMMAND ${QIV_WINE_RUN} ${QIV_WINE_DIR} $<TARGET_FILE:runexit> cmd /c exit 314)
  set_tests_properties(wine.runexit PROPERTIES FIXTURES_REQUIRED wine LABELS wine
    PASS_REGULAR_EXPRESSION "exit code 314")

  foreach(folder ${QIV_FOLDERS})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp)
    if(tests)
      qiv_wine_test(${folder}_tests ${tests})
    endif()
    file(GLOB wtests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/win/*_test.cpp)
    if(wtests)
      qiv_wine_test(${folder}_win_tests ${wtests})
      add_dependencies(${folder}_win_tests qivengine)
      # These programs run engine processes or prepare and remove the
      # archive library's work folder of the user, which every engine of
      # the prefix shares: one at a time.
      set_tests_properties(wine.${folder}_win_tests PROPERTIES RESOURCE_LOCK archive_work_folder)
    endif()
  endforeach()

  # ---- Signed-setup fixture (setup data tests) ----
  # Builds a setup with the host setup builder, signs a copy with a test
  # certificate made at test time, and hands the folder to the Win32 core
  # tests, which read both setups back.
  if(TEST wine.core_win_tests)
    set(QIV_SIGNED_SETUP_DIR ${CMAKE_BINARY_DIR}/signed-setup)
    add_test(NAME wine.signed_setup.make
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-signed-setup.sh ${QIV_HOST_TOOLS}/setup_builder
              $<TARGET_FILE:qivengine> ${CMAKE_SOURCE_DIR}/tests/core/win/data/signed_setup.txt
              ${QIV_SIGNED_SETUP_DIR})
    set_tests_properties(wine.signed_setup.make PROPERTIES FIXTURES_SETUP signed_setup LABELS wine)
    set_property(TEST wine.core_win_tests APPEND PROPERTY FIXTURES_REQUIRED signed_setup)
    set_property(TEST wine.core_win_tests APPEND PROPERTY ENVIRONMENT "QIV_SIGNED_SETUP_DIR=${QIV_SIGNED_SETUP_DIR}")
  endif()
  # ---- end of the signed-setup fixture ----
endif()

# ---- Archive library: engine-side import and test double (media/) ----
# The engine imports "qiv.lib" statically by name, through an import
# library made from the library's own export list.
set(QIV_ARCHIVE_DEF ${CMAKE_SOURCE_DIR}/archive/qiv.def)
set(QIV_ARCHIVE_IMPORT ${CMAKE_BINARY_DIR}/archive-import/libqiv_archive_import.a)
add_custom_command(OUTPUT ${QIV_ARCHIVE_IMPORT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/archive-import
  COMMAND ${CMAKE_DLLTOOL} -d ${QIV_ARCHIVE_DEF} -D qiv.lib -k -l ${QIV_ARCHIVE_IMPORT}
  DEPENDS ${QIV_ARCHIVE_DEF}
  VERBATIM)
add_custom_target(qiv_archive_import DEPENDS ${QIV_ARCHIVE_IMPORT})
add_dependencies(qiv_win qiv_archive_import)
# Only objects that refer to the imports (the engine's binding) pull them in.
target_link_libraries(qiv_win PUBLIC ${QIV_ARCHIVE_IMPORT} crypt32 shell32)

if(QIV_TESTS)
  # A test double of the library, also named "qiv.lib", in a folder of its
  # own; the out-of-process tests put it beside a copy of the engine.
  add_library(fake_qiv SHARED ${CMAKE_SOURCE_DIR}/tests/media/win/fake_qiv/fake_qiv.cpp)
  set_target_properties(fake_qiv PROPERTIES PREFIX "" OUTPUT_NAME qiv SUFFIX ".lib"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_qiv
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_qiv/import)
  target_link_options(fake_qiv PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
  if(TARGET media_win_tests)
    add_dependencies(media_win_tests fake_qiv)
    # Archives made with the Linux 7-Zip for the tests against the library
    # itself.
    add_test(NAME wine.media_archives.make
      COMMAND ${CMAKE_SOURCE_DIR}/tests/media/win/fixtures/make-archives.sh ${CMAKE_BINARY_DIR}/media-archives)
    set_tests_properties(wine.media_archives.make PROPERTIES FIXTURES_SETUP media_archives LABELS wine)
    set_property(TEST wine.media_win_tests APPEND PROPERTY FIXTURES_REQUIRED media_archives)
  endif()
endif()
# ---- end of the archive library block ----

# ---- Archive library qiv.lib (archive/) ----
# Our own DLL "qiv.lib", beside the engine: the portable parts (switch text,
# item paths, name selection) and the Win32 side, which drives 7-Zip's
# 7z.dll through the interface headers of the 7-Zip source tree and carries
# that 7z.dll as a resource. Exports come from archive/qiv.def, undecorated.
set(QIV_7ZIP_SOURCE ${CMAKE_SOURCE_DIR}/build/deb-src/7zip)
file(GLOB qiv_lib_portable CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/archive/*.cpp)
file(GLOB qiv_lib_win CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/archive/win/*.cpp)
add_library(qiv_archive_portable STATIC ${qiv_lib_portable})
target_link_libraries(qiv_archive_portable PUBLIC qiv_portable)
add_library(qiv_lib SHARED ${qiv_lib_win} ${CMAKE_SOURCE_DIR}/archive/win/qiv_lib.rc
                           ${CMAKE_SOURCE_DIR}/archive/qiv.def)
set_source_files_properties(${CMAKE_SOURCE_DIR}/archive/win/qiv_lib.rc PROPERTIES
  OBJECT_DEPENDS ${QIV_DEPS}/bin/7z.dll)
# The 7-Zip interface headers for the C++ sources, the folder of 7z.dll for
# the resource compiler.
target_include_directories(qiv_lib PRIVATE ${QIV_7ZIP_SOURCE}/CPP ${QIV_DEPS}/bin)
target_link_libraries(qiv_lib PRIVATE qiv_archive_portable qiv_win ole32 oleaut32)
target_link_options(qiv_lib PRIVATE -Wl,--kill-at -static -static-libgcc -static-libstdc++)
set_target_properties(qiv_lib PROPERTIES PREFIX "" OUTPUT_NAME qiv SUFFIX ".lib"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qiv_lib_link)
# Stripped like the engine: setups carry the file.
add_custom_command(TARGET qiv_lib POST_BUILD COMMAND ${CMAKE_STRIP} $<TARGET_FILE:qiv_lib> VERBATIM)
add_dependencies(qivengine qiv_lib)

# Programs that import the library by name, as the engine does (the tests
# and the extraction benchmark), link this import library made from the
# same .def; the library is built into their folder.
set(QIV_LIB_IMPORT ${CMAKE_BINARY_DIR}/qiv_lib_link/libqiv_lib_import.a)
add_custom_command(OUTPUT ${QIV_LIB_IMPORT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/qiv_lib_link
  COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_SOURCE_DIR}/archive/qiv.def -D qiv.lib -k -l ${QIV_LIB_IMPORT}
  DEPENDS ${CMAKE_SOURCE_DIR}/archive/qiv.def
  VERBATIM)
add_custom_target(qiv_lib_import DEPENDS ${QIV_LIB_IMPORT})

# Extraction speed against 7-Zip's console program (bench/archive/extract-bench.sh).
add_executable(archive_extract_speed ${CMAKE_SOURCE_DIR}/bench/archive/win/extract_speed.cpp ${QIV_MANIFEST_RC})
add_dependencies(archive_extract_speed qiv_lib qiv_lib_import)
target_link_libraries(archive_extract_speed ${QIV_LIB_IMPORT} qiv_win)
target_link_options(archive_extract_speed PRIVATE -municode)

if(QIV_TESTS)
  file(GLOB qiv_lib_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/archive/*_test.cpp)
  qiv_wine_test(archive_tests ${qiv_lib_tests})
  target_link_libraries(archive_tests qiv_archive_portable)

  # The tests and their shared helpers (archive_test_support.cpp).
  file(GLOB qiv_lib_wtests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/archive/win/*.cpp)
  qiv_wine_test(archive_win_tests ${qiv_lib_wtests})
  add_dependencies(archive_win_tests qiv_lib qiv_lib_import)
  target_link_libraries(archive_win_tests ${QIV_LIB_IMPORT})

  # Archives made with the Linux 7-Zip (7zz) for the extraction tests; 7-Zip's
  # console program serves as the stub of a self-extractor.
  set(QIV_ARCHIVE_FIXTURES ${CMAKE_BINARY_DIR}/archive-fixtures)
  add_test(NAME wine.archive_fixtures.make
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-archive-fixtures.sh ${QIV_ARCHIVE_FIXTURES} ${QIV_DEPS}/bin/7z.exe)
  set_tests_properties(wine.archive_fixtures.make PROPERTIES FIXTURES_SETUP archive_fixtures LABELS wine)
  set_property(TEST wine.archive_win_tests APPEND PROPERTY FIXTURES_REQUIRED archive_fixtures)
  set_property(TEST wine.archive_win_tests APPEND PROPERTY ENVIRONMENT
    "QIV_ARCHIVE_FIXTURES=${QIV_ARCHIVE_FIXTURES};QIV_SEVEN_ZIP_DLL=${QIV_DEPS}/bin/7z.dll")
endif()
# ---- end of the archive library qiv.lib block ----
