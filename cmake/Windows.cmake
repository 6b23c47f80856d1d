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

qiv_layer_libraries(WIN)
target_link_libraries(qiv_core PUBLIC qiv_pcre2 ole32 oleaut32 uuid shell32)
target_link_libraries(qiv_ui PUBLIC qiv_image_libs)
include(cmake/Litehtml.cmake)
target_link_libraries(qiv_ui PUBLIC qiv_litehtml)
include(cmake/Pugixml.cmake)
add_library(qiv_tools_lib STATIC ${QIV_TOOLS_LIB_SOURCES})
target_link_libraries(qiv_tools_lib PUBLIC qiv_core)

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
# streams by the host tool form_compile and carried as RCDATA (ui/win/set_language.rc,
# dialogs/win/retry_dialogs.rc) in the engine and in every program that links the manifest.
set(QIV_FORMS_DIR ${CMAKE_BINARY_DIR}/forms)
set(QIV_FORM_STREAMS)
foreach(form set_language retry_proxy retry_proxy_ex retry_extract)
  add_custom_command(OUTPUT ${QIV_FORMS_DIR}/${form}.dfm
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QIV_FORMS_DIR}
    COMMAND ${QIV_HOST_TOOLS}/form_compile ${CMAKE_SOURCE_DIR}/ui/forms/${form}.txt
            ${QIV_FORMS_DIR}/${form}.dfm
    DEPENDS host_tools ${QIV_HOST_TOOLS}/form_compile ${CMAKE_SOURCE_DIR}/ui/forms/${form}.txt
    VERBATIM)
  list(APPEND QIV_FORM_STREAMS ${QIV_FORMS_DIR}/${form}.dfm)
endforeach()
add_custom_target(qiv_forms DEPENDS ${QIV_FORM_STREAMS})
# Source properties belong to a folder: set again for every folder that
# builds programs with the manifest.
set(QIV_FORMS_RC ${CMAKE_SOURCE_DIR}/ui/win/set_language.rc ${CMAKE_SOURCE_DIR}/dialogs/win/retry_dialogs.rc)
# qiv_forms_rc_properties([DIRECTORY <folder>]).
macro(qiv_forms_rc_properties)
  set_source_files_properties(${QIV_FORMS_RC} ${ARGN}
    PROPERTIES INCLUDE_DIRECTORIES ${QIV_FORMS_DIR} OBJECT_DEPENDS "${QIV_FORM_STREAMS}")
endmacro()
qiv_forms_rc_properties()
list(APPEND QIV_MANIFEST_RC ${QIV_FORMS_RC})

# Images that every setup loads (the engine, qiv.lib) keep their sections
# on page boundaries in the file as well: such an image is mapped from its
# file, and only the pages that run or are read become resident. An image
# with the linker's default 512-byte alignment is read whole into private
# memory by Wine's loader at every start.
set(QIV_PAGE_ALIGNED_IMAGE -Wl,--file-alignment,4096)

# The engine. After linking it is stripped and cut to its stub size, so that
# appended setup data starts exactly where the last section ends.
add_executable(qivengine WIN32 app/win/engine_main.cpp ${QIV_MANIFEST_RC})
target_link_libraries(qivengine qiv_engine)
target_link_options(qivengine PRIVATE -municode ${QIV_PAGE_ALIGNED_IMAGE})
add_dependencies(qivengine host_tools)
add_custom_command(TARGET qivengine POST_BUILD
  COMMAND ${CMAKE_STRIP} $<TARGET_FILE:qivengine>
  COMMAND ${QIV_STUBCUT} $<TARGET_FILE:qivengine>
  VERBATIM)

# The Game Explorer install library (app/win/gameux), carried by the
# engine as its resource "GAMEUX" (app/win/gameux/gameux.rc).
# qiv_gameux_library(<target> <folder>) builds one into <folder>/gameux.dll.
function(qiv_gameux_library target folder)
  add_library(${target} SHARED ${CMAKE_SOURCE_DIR}/app/win/gameux/gameux_helper.cpp)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME gameux
    RUNTIME_OUTPUT_DIRECTORY ${folder} ARCHIVE_OUTPUT_DIRECTORY ${folder}/import)
  target_link_libraries(${target} PRIVATE ole32)
  target_link_options(${target} PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
endfunction()
set(QIV_GAMEUX_DIR ${CMAKE_BINARY_DIR}/gameux)
qiv_gameux_library(qiv_gameux ${QIV_GAMEUX_DIR})
set(QIV_GAMEUX_RC ${CMAKE_SOURCE_DIR}/app/win/gameux/gameux.rc)
set_source_files_properties(${QIV_GAMEUX_RC} PROPERTIES
  INCLUDE_DIRECTORIES ${QIV_GAMEUX_DIR} OBJECT_DEPENDS ${QIV_GAMEUX_DIR}/gameux.dll)
target_sources(qivengine PRIVATE ${QIV_GAMEUX_RC})
add_dependencies(qivengine qiv_gameux)

# The assembly cache tool copies the engine writes into the support folder
# for "Remove Assemblies" (engines/dotnet_assemblies.h). They are not the
# engine's own: the build carries them only when QIV_GACUTIL_DIR names a
# folder holding mgac.exe, mgac.exe.config, mgacy.exe, mgacy.exe.config and
# gacutlrc.dll; without them the tool runs count as failures.
set(QIV_GACUTIL_DIR "" CACHE PATH "folder of the assembly cache tool copies the engine carries (empty: none)")
if(QIV_GACUTIL_DIR)
  set(gacutil_rc ${CMAKE_BINARY_DIR}/gacutil.rc)
  set(gacutil_lines "")
  foreach(pair "MGAC=mgac.exe" "MGACEX=mgac.exe.config" "MGACY=mgacy.exe" "MGACEY=mgacy.exe.config"
               "MGACEZ=gacutlrc.dll")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 resource)
    list(GET pair 1 file)
    if(NOT EXISTS ${QIV_GACUTIL_DIR}/${file})
      message(FATAL_ERROR "QIV_GACUTIL_DIR lacks ${file}")
    endif()
    string(APPEND gacutil_lines "${resource} RCDATA \"${QIV_GACUTIL_DIR}/${file}\"\n")
  endforeach()
  file(WRITE ${gacutil_rc} "${gacutil_lines}")
  target_sources(qivengine PRIVATE ${gacutil_rc})
endif()

# Windows-side tools (console programs), e.g. the exit-code launcher.
file(GLOB win_tools CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/win/*.cpp)
foreach(src ${win_tools})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} ${QIV_MANIFEST_RC})
  target_link_libraries(${name} qiv_engine)
  target_link_options(${name} PRIVATE -municode)
endforeach()

if(QIV_TESTS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QIV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/support/win/*.cpp)
  add_library(qiv_test_support STATIC ${support})
  target_link_libraries(qiv_test_support PUBLIC qiv_engine qiv_tools_lib GTest::gtest GTest::gmock)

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

  # The prefix snapshot compare (tools/prefix_snapshot.py) against planted
  # changes, in a prefix of its own so that no other test moves it.
  add_test(NAME wine.prefix_snapshot
    COMMAND ${CMAKE_SOURCE_DIR}/tests/tools/prefix_snapshot_test.sh ${CMAKE_BINARY_DIR}/wine-snapshot)
  set_tests_properties(wine.prefix_snapshot PROPERTIES LABELS wine TIMEOUT 300)

  # A product installed from a setup's media and removed again by its
  # maintenance run, the prefix compared before and after, in a prefix of
  # its own.
  add_test(NAME wine.install_uninstall
    COMMAND ${CMAKE_SOURCE_DIR}/tests/app/install_uninstall_test.sh ${CMAKE_BINARY_DIR}/wine-install
            $<TARGET_FILE:qivengine> ${CMAKE_BINARY_DIR}/qiv.lib ${QIV_HOST_TOOLS}/setup_builder
            ${CMAKE_BINARY_DIR}/test-servers)
  set_tests_properties(wine.install_uninstall PROPERTIES LABELS wine TIMEOUT 600)

  # A Windows Installer package (made by wixl) installed, repaired and
  # removed by a setup whose script leaves the native engine off, the
  # property line proof against a quoted TARGETDIR, in a prefix of its own.
  add_test(NAME wine.msi_setup
    COMMAND ${CMAKE_SOURCE_DIR}/tests/app/msi_setup_test.sh ${CMAKE_BINARY_DIR}/wine-msi
            $<TARGET_FILE:qivengine> ${CMAKE_BINARY_DIR}/qiv.lib ${QIV_HOST_TOOLS}/setup_builder)
  set_tests_properties(wine.msi_setup PROPERTIES LABELS wine TIMEOUT 600)

  # A 200 MiB product installed from the "data" folder and from the
  # deferred-extraction archive and removed again, and a library shared by
  # two products counted up and down, in a prefix of its own.
  add_test(NAME wine.install_media
    COMMAND ${CMAKE_SOURCE_DIR}/tests/app/install_media_test.sh ${CMAKE_BINARY_DIR}/wine-media
            $<TARGET_FILE:qivengine> ${CMAKE_BINARY_DIR}/qiv.lib ${QIV_HOST_TOOLS}/setup_builder)
  set_tests_properties(wine.install_media PROPERTIES LABELS wine TIMEOUT 600)

  # A web-media setup that downloads its archive from the loopback server,
  # checks it against the SHA-256 in its setup data, installs and removes
  # it; a changed archive is refused. In a prefix of its own.
  add_test(NAME wine.web_media
    COMMAND ${CMAKE_SOURCE_DIR}/tests/app/web_media_test.sh ${CMAKE_BINARY_DIR}/wine-web
            $<TARGET_FILE:qivengine> ${CMAKE_BINARY_DIR}/qiv.lib ${QIV_HOST_TOOLS}/setup_builder)
  set_tests_properties(wine.web_media PROPERTIES LABELS wine TIMEOUT 600)

  # Web-media downloads that fail (wrong signer, 404, nothing vouching for
  # the archive), run silently and with the retry questions answered by
  # mouse clicks; an archive signed by the required signer installs. In a
  # prefix of its own.
  add_test(NAME wine.web_media_retry
    COMMAND ${CMAKE_SOURCE_DIR}/tests/app/web_media_retry_test.sh ${CMAKE_BINARY_DIR}/wine-web-retry
            $<TARGET_FILE:qivengine> ${CMAKE_BINARY_DIR}/qiv.lib ${QIV_HOST_TOOLS}/setup_builder)
  set_tests_properties(wine.web_media_retry PROPERTIES LABELS wine TIMEOUT 600)

  # A product with a shortcut, a file type, environment values, INI
  # entries and local copies, installed and removed again, the prefix
  # compared before and after, in a prefix of its own.
  add_test(NAME wine.shell_setup
    COMMAND ${CMAKE_SOURCE_DIR}/tests/app/shell_setup_test.sh ${CMAKE_BINARY_DIR}/wine-shell
            $<TARGET_FILE:qivengine> ${CMAKE_BINARY_DIR}/qiv.lib ${QIV_HOST_TOOLS}/setup_builder)
  set_tests_properties(wine.shell_setup PROPERTIES LABELS wine TIMEOUT 600)

  # Runs cancelled by a click on Cancel or ended by a failure the script
  # aborts on, each rolled back to the prefix as it was, in a prefix of its
  # own.
  add_test(NAME wine.rollback
    COMMAND ${CMAKE_SOURCE_DIR}/tests/app/rollback_test.sh ${CMAKE_BINARY_DIR}/wine-rollback
            $<TARGET_FILE:qivengine> ${CMAKE_BINARY_DIR}/qiv.lib ${QIV_HOST_TOOLS})
  set_tests_properties(wine.rollback PROPERTIES LABELS wine TIMEOUT 600)

  # The same kind of product killed at a few points of its install, then
  # uninstalled: every point whose journals had reached the disk leaves the
  # prefix as it was (tests/app/kill_install.sh runs 100 outside the tests).
  add_test(NAME wine.kill_install
    COMMAND ${CMAKE_SOURCE_DIR}/tests/app/kill_install.sh --check ${CMAKE_BINARY_DIR}/wine-kill
            $<TARGET_FILE:qivengine> ${CMAKE_BINARY_DIR}/qiv.lib ${QIV_HOST_TOOLS}/setup_builder
            ${CMAKE_BINARY_DIR}/test-servers 8 1)
  set_tests_properties(wine.kill_install PROPERTIES LABELS wine TIMEOUT 600)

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

  # ---- Windows Installer package fixture (registration tests) ----
  # Packages without files, made with msibuild at test time, that the core
  # and executor tests install into the prefix and remove again.
  if(TEST wine.core_win_tests)
    add_test(NAME wine.installer_packages.make
      COMMAND ${CMAKE_SOURCE_DIR}/tests/core/win/fixtures/make-installer-packages.sh
              ${CMAKE_BINARY_DIR}/installer-packages)
    set_tests_properties(wine.installer_packages.make PROPERTIES FIXTURES_SETUP installer_packages LABELS wine)
    foreach(program core_win_tests executor_win_tests)
      if(TEST wine.${program})
        set_property(TEST wine.${program} APPEND PROPERTY FIXTURES_REQUIRED installer_packages)
      endif()
    endforeach()
  endif()
  # ---- end of the Windows Installer package fixture ----

  # ---- Windows Installer package edits ----
  # A package made with wixl, edited by the Win32 engine tests' EditStep
  # through the real msi.dll and read back with msiinfo.
  if(TEST wine.engines_win_tests)
    add_test(NAME wine.msi_package_edit
      COMMAND ${CMAKE_SOURCE_DIR}/tests/engines/win/msi_package_edit_test.sh ${QIV_WINE_DIR}
              $<TARGET_FILE:engines_win_tests> ${CMAKE_BINARY_DIR}/msi-package-edit)
    set_tests_properties(wine.msi_package_edit PROPERTIES FIXTURES_REQUIRED wine LABELS wine TIMEOUT 300)
  endif()
  # ---- end of the Windows Installer package edits ----

  # ---- Archive worker fixtures (executor tests) ----
  # Archives made with the Linux 7-Zip and a setup built for deferred
  # extraction by the host setup builder, for the archive worker tests.
  if(TEST wine.executor_win_tests)
    add_test(NAME wine.worker_media.make
      COMMAND ${CMAKE_SOURCE_DIR}/tests/executor/win/fixtures/make-worker-media.sh ${CMAKE_BINARY_DIR}/worker-media
              ${QIV_HOST_TOOLS}/setup_builder $<TARGET_FILE:qivengine>)
    set_tests_properties(wine.worker_media.make PROPERTIES FIXTURES_SETUP worker_media LABELS wine)
    set_property(TEST wine.executor_win_tests APPEND PROPERTY FIXTURES_REQUIRED worker_media)
  endif()
  # ---- end of the archive worker fixtures ----

  # ---- Wizard setup fixtures (dialog tests) ----
  # The setups of tests/dialogs/fixtures/<fixture>, built with the host form
  # compiler and setup builder into <folder>-setup, for the Win32 dialog
  # tests: the four-page wizard, the component tree page and the component
  # check list page.
  if(TEST wine.dialogs_win_tests)
    foreach(pair wizard:wizard components:component checklist:checklist)
      string(REPLACE ":" ";" pair ${pair})
      list(GET pair 0 fixture)
      list(GET pair 1 name)
      add_test(NAME wine.${name}_setup.make
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-wizard-setup.sh ${QIV_HOST_TOOLS} $<TARGET_FILE:qivengine>
                ${CMAKE_BINARY_DIR}/qiv.lib ${CMAKE_SOURCE_DIR}/tests/dialogs/fixtures/${fixture}
                ${CMAKE_BINARY_DIR}/${name}-setup)
      set_tests_properties(wine.${name}_setup.make PROPERTIES FIXTURES_SETUP ${name}_setup LABELS wine)
      set_property(TEST wine.dialogs_win_tests APPEND PROPERTY FIXTURES_REQUIRED ${name}_setup)
    endforeach()
  endif()
  # ---- end of the wizard setup fixtures ----
endif()

# ---- Archive library qiv.lib (archive/) and the engine's import of it ----
add_subdirectory(archive)
qiv_forms_rc_properties(DIRECTORY archive)
# The engine imports "qiv.lib" statically by name (media/).
target_link_libraries(qiv_media PUBLIC qiv_lib_import)
add_dependencies(qivengine qiv_lib)

if(QIV_TESTS)
  # A test double of the library, also named "qiv.lib", in a folder of its
  # own; the out-of-process tests put it beside a copy of the engine.
  add_library(fake_qiv SHARED ${CMAKE_SOURCE_DIR}/tests/media/win/fake_qiv/fake_qiv.cpp)
  set_target_properties(fake_qiv PROPERTIES PREFIX "" OUTPUT_NAME qiv SUFFIX ".lib"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_qiv
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_qiv/import)
  target_link_options(fake_qiv PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
  # A COM server DLL whose registration entry records its own path, for the
  # self-registration of installed files.
  add_library(native_selfreg SHARED ${CMAKE_SOURCE_DIR}/tests/engines/win/fixtures/selfreg.cpp)
  set_target_properties(native_selfreg PROPERTIES PREFIX "" OUTPUT_NAME selfreg
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/native_fixtures
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/native_fixtures/import)
  target_link_options(native_selfreg PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
  if(TARGET engines_win_tests)
    add_dependencies(engines_win_tests native_selfreg)
  endif()
  # Registration servers for the tests (tests/engines/win/fixtures), in
  # test-servers/ of the build: qiv_test_comserver.dll (registers a class
  # key), qiv_test_comserver_failing.dll (its DllRegisterServer answers an
  # error) and qiv_test_exeserver.exe (/regserver, /unregserver). Tests copy
  # them where they need them.
  set(QIV_TEST_SERVERS_DIR ${CMAKE_BINARY_DIR}/test-servers)
  set(com_server_source ${CMAKE_SOURCE_DIR}/tests/engines/win/fixtures/com_server.cpp)
  foreach(variant qiv_test_comserver qiv_test_comserver_failing)
    add_library(${variant} SHARED ${com_server_source})
    set_target_properties(${variant} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR}
      ARCHIVE_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR}/import)
    target_link_options(${variant} PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
  endforeach()
  target_compile_definitions(qiv_test_comserver_failing PRIVATE QIV_FAILING_REGISTER)
  add_executable(qiv_test_exeserver WIN32 ${CMAKE_SOURCE_DIR}/tests/engines/win/fixtures/exe_server.cpp)
  set_target_properties(qiv_test_exeserver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR})
  target_link_libraries(qiv_test_exeserver shell32)
  target_link_options(qiv_test_exeserver PRIVATE -municode -s)
  # qiv_test_launch_child.exe reports how it was started (process-start tests).
  add_executable(qiv_test_launch_child WIN32 ${CMAKE_SOURCE_DIR}/tests/engines/win/fixtures/launch_child.cpp)
  set_target_properties(qiv_test_launch_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR})
  target_link_libraries(qiv_test_launch_child shell32 advapi32)
  target_link_options(qiv_test_launch_child PRIVATE -municode -s -static -static-libgcc -static-libstdc++)
  # qiv_test_service.exe, a service that runs until stopped, and
  # qiv_test_odbc_setup.dll, an ODBC driver setup library whose ConfigDSNW
  # records what it received (service and data-source tests).
  add_executable(qiv_test_service ${CMAKE_SOURCE_DIR}/tests/engines/win/fixtures/service.cpp)
  set_target_properties(qiv_test_service PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR})
  target_link_libraries(qiv_test_service advapi32)
  target_link_options(qiv_test_service PRIVATE -municode -s -static -static-libgcc -static-libstdc++)
  add_library(qiv_test_odbc_setup SHARED ${CMAKE_SOURCE_DIR}/tests/engines/win/fixtures/odbc_setup.cpp)
  set_target_properties(qiv_test_odbc_setup PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR}/import)
  target_link_options(qiv_test_odbc_setup PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
  # qiv_test_fusion/Fusion.dll, a stand-in for the framework's assembly cache
  # library whose IAssemblyCache records every call (assembly cache tests).
  add_library(qiv_test_fusion SHARED ${CMAKE_SOURCE_DIR}/tests/engines/win/fixtures/fake_fusion.cpp)
  set_target_properties(qiv_test_fusion PROPERTIES PREFIX "" OUTPUT_NAME Fusion
    RUNTIME_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR}/fusion ARCHIVE_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR}/fusion/import)
  target_link_options(qiv_test_fusion PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
  if(TARGET engines_win_tests)
    add_dependencies(engines_win_tests qiv_test_service qiv_test_odbc_setup qiv_test_fusion)
    # Wine prefers its built-in fusion.dll even when a full path names
    # another: the assembly cache tests load the recording fixture only
    # with the native one allowed.
    set_property(TEST wine.engines_win_tests APPEND PROPERTY ENVIRONMENT "WINEDLLOVERRIDES=fusion=n")
  endif()
  # Plug-in libraries (tests/engines/win/fixtures/plugin.cpp): qiv_test_plugin_wide.dll,
  # _ansi (only the ANSI export), _fault (an access violation), _cancel
  # (answers what the callback told it).
  set(plugin_variants)
  foreach(variant wide ansi fault cancel)
    add_library(qiv_test_plugin_${variant} SHARED ${CMAKE_SOURCE_DIR}/tests/engines/win/fixtures/plugin.cpp)
    set_target_properties(qiv_test_plugin_${variant} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR}
      ARCHIVE_OUTPUT_DIRECTORY ${QIV_TEST_SERVERS_DIR}/import)
    string(TOUPPER ${variant} definition)
    target_compile_definitions(qiv_test_plugin_${variant} PRIVATE QIV_PLUGIN_${definition})
    target_link_options(qiv_test_plugin_${variant} PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
    list(APPEND plugin_variants qiv_test_plugin_${variant})
  endforeach()
  add_custom_target(qiv_test_servers DEPENDS qiv_test_comserver qiv_test_comserver_failing qiv_test_exeserver
    qiv_test_launch_child ${plugin_variants})
  foreach(program engines_win_tests executor_win_tests)
    if(TARGET ${program})
      add_dependencies(${program} qiv_test_servers)
    endif()
  endforeach()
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

if(QIV_TESTS AND TARGET system_win_tests)
  # The Game Explorer tests carry the recording build of the install
  # library (tests/system/win/fixtures/gameux_recording.rc) and load the
  # engine's own build from gameux/ of the build; a game definition binary
  # (tests/system/win/fixtures/game_definition.rc) serves both.
  set(QIV_GAMEUX_RECORDING_DIR ${CMAKE_BINARY_DIR}/gameux-recording)
  qiv_gameux_library(qiv_gameux_recording ${QIV_GAMEUX_RECORDING_DIR})
  target_compile_definitions(qiv_gameux_recording PRIVATE QIV_GAMEUX_RECORDING)
  set(recording_rc ${CMAKE_SOURCE_DIR}/tests/system/win/fixtures/gameux_recording.rc)
  set_source_files_properties(${recording_rc} PROPERTIES
    INCLUDE_DIRECTORIES ${QIV_GAMEUX_RECORDING_DIR} OBJECT_DEPENDS ${QIV_GAMEUX_RECORDING_DIR}/gameux.dll)
  target_sources(system_win_tests PRIVATE ${recording_rc})
  add_dependencies(system_win_tests qiv_gameux qiv_gameux_recording qiv_game_definition)
  add_library(qiv_game_definition SHARED ${CMAKE_SOURCE_DIR}/tests/system/win/fixtures/game_definition.cpp
                                         ${CMAKE_SOURCE_DIR}/tests/system/win/fixtures/game_definition.rc)
  set_target_properties(qiv_game_definition PROPERTIES PREFIX "" OUTPUT_NAME game_definition
    RUNTIME_OUTPUT_DIRECTORY ${QIV_GAMEUX_RECORDING_DIR} ARCHIVE_OUTPUT_DIRECTORY ${QIV_GAMEUX_RECORDING_DIR}/import)
  target_link_options(qiv_game_definition PRIVATE -s -static -static-libgcc)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/system/win/fixtures/game_definition.rc PROPERTIES
    INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/tests/system/win/fixtures
    OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/tests/system/win/fixtures/game_definition.xml)
  # Wine takes its built-in gameux.dll for any file of that name unless told
  # to load the file itself.
  set_property(TEST wine.system_win_tests APPEND PROPERTY ENVIRONMENT "WINEDLLOVERRIDES=gameux=n,b")
endif()

if(QIV_TESTS AND TARGET media_win_tests)
  # Copies of a small program of ours signed at test time, for the
  # Authenticode tests; the tests add a second certificate entry through
  # imagehlp themselves.
  add_test(NAME wine.signed_files.make
    COMMAND ${CMAKE_SOURCE_DIR}/tests/media/win/fixtures/make-signed-files.sh ${CMAKE_BINARY_DIR}/signed-files
            $<TARGET_FILE:runexit>)
  set_tests_properties(wine.signed_files.make PROPERTIES FIXTURES_SETUP signed_files LABELS wine)
  foreach(program media_win_tests executor_win_tests)
    set_property(TEST wine.${program} APPEND PROPERTY FIXTURES_REQUIRED signed_files)
  endforeach()
  target_link_libraries(media_win_tests imagehlp)
endif()

if(QIV_TESTS)
  # qiv_wine_served_test(<name> ROOT <folder> RULES <path>=<action>... SOURCES <sources...>):
  # a test program run under Wine beside the loopback HTTP server
  # (tests/support/with_http_server.sh) that serves <folder>, which the
  # program fills; QIV_DOWNLOAD_ROOT names the folder.
  function(qiv_wine_served_test name)
    cmake_parse_arguments(served "" "ROOT" "RULES;SOURCES" ${ARGN})
    add_executable(${name} ${served_SOURCES} ${QIV_MANIFEST_RC})
    target_link_libraries(${name} qiv_test_support)
    file(MAKE_DIRECTORY ${served_ROOT})
    set(rules)
    foreach(rule ${served_RULES})
      list(APPEND rules --rule ${rule})
    endforeach()
    add_test(NAME wine.${name}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/support/with_http_server.sh ${served_ROOT} ${rules}
              -- ${QIV_WINE_RUN} ${QIV_WINE_DIR} $<TARGET_FILE:${name}>)
    set_tests_properties(wine.${name} PROPERTIES
      FIXTURES_REQUIRED wine LABELS wine TIMEOUT 600
      ENVIRONMENT "QIV_BUILD_DIR=${CMAKE_BINARY_DIR};QIV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QIV_DOWNLOAD_ROOT=${served_ROOT}")
  endfunction()

  # The web downloads against the loopback server, with a downloader
  # library of ours that fails on every call.
  set(QIV_DOWNLOAD_FIXTURES ${CMAKE_BINARY_DIR}/download-fixtures)
  add_library(failing_downloader SHARED ${CMAKE_SOURCE_DIR}/tests/media/win/fixtures/failing_downloader.cpp)
  set_target_properties(failing_downloader PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${QIV_DOWNLOAD_FIXTURES}
    ARCHIVE_OUTPUT_DIRECTORY ${QIV_DOWNLOAD_FIXTURES}/import)
  target_link_options(failing_downloader PRIVATE -Wl,--kill-at -s -static -static-libgcc -static-libstdc++)
  qiv_wine_served_test(download_served_tests
    ROOT ${CMAKE_BINARY_DIR}/download-served
    RULES /dropped.bin=drop:0.6 /ignored.bin=ignore-range /badrange.bin=bad-range /missing.bin=404
          /moved.bin=redirect:/target.bin /secret.bin=auth:ann:s3cret
    SOURCES ${CMAKE_SOURCE_DIR}/tests/media/win/http_download_served.cpp
            ${CMAKE_SOURCE_DIR}/tests/executor/win/grab_media_served.cpp)
  add_dependencies(download_served_tests failing_downloader)
  set_property(TEST wine.download_served_tests APPEND PROPERTY ENVIRONMENT "QIV_DOWNLOAD_FIXTURES=${QIV_DOWNLOAD_FIXTURES}")
endif()
