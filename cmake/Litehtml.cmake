# litehtml, the HTML/CSS layout engine of THtmlViewer, with the gumbo HTML
# parser it bundles: built as a static library of this tree from Debian's
# source package (unpacked by scripts/deb-source.sh into build/deb-src), for
# both builds and with the build's own flags (the host's sanitizers and the
# fuzzer's coverage included). Its own warnings are not ours to mend.
set(QIV_LITEHTML_SOURCE ${CMAKE_SOURCE_DIR}/build/deb-src/litehtml CACHE PATH "litehtml's source tree")
if(NOT EXISTS ${QIV_LITEHTML_SOURCE}/include/litehtml.h)
  message(FATAL_ERROR "litehtml sources missing: run scripts/deb-source.sh litehtml build/deb-src")
endif()
file(GLOB qiv_gumbo_sources ${QIV_LITEHTML_SOURCE}/src/gumbo/*.c)
add_library(qiv_gumbo STATIC ${qiv_gumbo_sources})
target_include_directories(qiv_gumbo SYSTEM PUBLIC ${QIV_LITEHTML_SOURCE}/src/gumbo/include)
target_include_directories(qiv_gumbo PRIVATE ${QIV_LITEHTML_SOURCE}/src/gumbo/include/gumbo)
set_target_properties(qiv_gumbo PROPERTIES C_STANDARD 99)
target_compile_options(qiv_gumbo PRIVATE -w)

file(GLOB qiv_litehtml_sources ${QIV_LITEHTML_SOURCE}/src/*.cpp)
add_library(qiv_litehtml STATIC ${qiv_litehtml_sources})
target_include_directories(qiv_litehtml SYSTEM PUBLIC ${QIV_LITEHTML_SOURCE}/include)
target_include_directories(qiv_litehtml PRIVATE ${QIV_LITEHTML_SOURCE}/include/litehtml ${QIV_LITEHTML_SOURCE}/src)
target_compile_options(qiv_litehtml PRIVATE -w)
target_link_libraries(qiv_litehtml PUBLIC qiv_gumbo)
# litehtml numbers the names it meets at run time past the last enumerator
# of its string_id enum, which UBSan's enum check reports on every page;
# the rest of UBSan stays on for it.
if(NOT WIN32 AND QIV_SANITIZE MATCHES "undefined")
  target_compile_options(qiv_litehtml PRIVATE -fno-sanitize=enum)
endif()
