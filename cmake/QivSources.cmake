# Source layout, by convention rather than by list, so that a new file needs
# no edit here:
#   <folder>/*.cpp            portable sources (no OS header); *_host.cpp are
#                             host-only back-ends of portable interfaces
#   <folder>/win/*.cpp        Win32 sources
#   tests/<folder>/*_test.cpp portable tests, run on the host and under Wine
#   tests/<folder>/win/*_test.cpp   Win32 tests, run under Wine
#   fuzz/<folder>/*_fuzz.cpp  libFuzzer targets (host)
#   bench/<folder>/*_bench.cpp      benchmarks (host)
set(QIV_FOLDERS core executor dialogs media engines system ui)

set(QIV_PORTABLE_SOURCES)
set(QIV_HOST_BACKENDS)
set(QIV_WIN_SOURCES)
foreach(folder ${QIV_FOLDERS})
  file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(f ${portable})
    if(f MATCHES "_host\\.cpp$")
      list(APPEND QIV_HOST_BACKENDS ${f})
    elseif(NOT f MATCHES "_main\\.cpp$")
      list(APPEND QIV_PORTABLE_SOURCES ${f})
    endif()
  endforeach()
  file(GLOB win CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/win/*.cpp)
  list(FILTER win EXCLUDE REGEX "_main\\.cpp$")
  list(APPEND QIV_WIN_SOURCES ${win})
endforeach()

function(qiv_glob out pattern)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
  set(${out} ${found} PARENT_SCOPE)
endfunction()
