# Source layout, by convention rather than by list, so that a new file needs
# no edit here:
#   <folder>/*.cpp            portable sources (no OS header); *_host.cpp are
#                             host-only back-ends of portable interfaces
#   <folder>/win/*.cpp        Win32 sources
#   tests/<folder>/*_test.cpp portable tests, run on the host and under Wine
#   tests/<folder>/win/*_test.cpp   Win32 tests, run under Wine
#   fuzz/<folder>/*_fuzz.cpp  libFuzzer targets (host)
#   bench/<folder>/*_bench.cpp      benchmarks (host)
# Each folder of the engine is one library, qiv_<folder>, linked to the
# libraries of the folders that cmake/layers.txt lets it include.
set(QIV_FOLDERS core system engines ui dialogs media executor app)

# The layer table: QIV_LAYER_DEPS_<folder> lists what <folder> may include.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt qiv_layer_lines REGEX "^[a-z]+:")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/layers.txt)
foreach(line ${qiv_layer_lines})
  string(REGEX MATCH "^([a-z]+):(.*)$" _ "${line}")
  string(STRIP "${CMAKE_MATCH_2}" deps)
  separate_arguments(deps)
  set(QIV_LAYER_DEPS_${CMAKE_MATCH_1} ${deps})
endforeach()

# The sources of one folder: portable, host back-ends and Win32.
foreach(folder ${QIV_FOLDERS})
  set(QIV_PORTABLE_${folder})
  set(QIV_HOST_${folder})
  file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(f ${portable})
    if(f MATCHES "_host\\.cpp$")
      list(APPEND QIV_HOST_${folder} ${f})
    elseif(NOT f MATCHES "_main\\.cpp$")
      list(APPEND QIV_PORTABLE_${folder} ${f})
    endif()
  endforeach()
  file(GLOB win CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/win/*.cpp)
  list(FILTER win EXCLUDE REGEX "_main\\.cpp$")
  set(QIV_WIN_${folder} ${win})
endforeach()

# qiv_layer_libraries(<platform sources suffix>): one static library per
# folder that has sources (portable ones and those of the platform), linked
# to the libraries of the folders below it; qiv_engine is all of them.
function(qiv_layer_libraries platform)
  set(made)
  foreach(folder ${QIV_FOLDERS})
    set(sources ${QIV_PORTABLE_${folder}} ${QIV_${platform}_${folder}})
    if(sources)
      add_library(qiv_${folder} STATIC ${sources})
      list(APPEND made qiv_${folder})
      foreach(dep ${QIV_LAYER_DEPS_${folder}})
        if(TARGET qiv_${dep})
          target_link_libraries(qiv_${folder} PUBLIC qiv_${dep})
        endif()
      endforeach()
    endif()
  endforeach()
  add_library(qiv_engine INTERFACE)
  target_link_libraries(qiv_engine INTERFACE ${made})
  set(QIV_LAYER_LIBRARIES ${made} PARENT_SCOPE)
endfunction()

# Code shared by the host tools and the tests (tools/lib/).
file(GLOB QIV_TOOLS_LIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/lib/*.cpp)

function(qiv_glob out pattern)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
  set(${out} ${found} PARENT_SCOPE)
endfunction()
