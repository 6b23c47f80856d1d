# pugixml, the XML parser with XPath 1.0 behind system/xml_files: its one
# source file built as a static library of this tree from Debian's source
# package (unpacked by scripts/deb-source.sh into build/deb-src), in every
# build and with the build's own flags (the host's sanitizers and the
# fuzzer's coverage included). It runs in its default UTF-8 character mode
# on both platforms, so that host and Windows read and write alike; the
# engine's UTF-16 texts are converted at its edge. Its own warnings are not
# ours to mend.
set(QIV_PUGIXML_SOURCE ${CMAKE_SOURCE_DIR}/build/deb-src/pugixml CACHE PATH "pugixml's source tree")
if(NOT EXISTS ${QIV_PUGIXML_SOURCE}/src/pugixml.cpp)
  message(FATAL_ERROR "pugixml sources missing: run scripts/deb-source.sh pugixml build/deb-src")
endif()
add_library(qiv_pugixml STATIC ${QIV_PUGIXML_SOURCE}/src/pugixml.cpp)
target_include_directories(qiv_pugixml SYSTEM PUBLIC ${QIV_PUGIXML_SOURCE}/src)
target_compile_options(qiv_pugixml PRIVATE -w)
target_link_libraries(qiv_system PUBLIC qiv_pugixml)
