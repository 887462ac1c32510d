# libFuzzer targets, included at the end of the top CMakeLists.txt when
# SORVEL_FUZZ is on; fuzz/run.sh runs them.
set(FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
foreach(target flat_file_reader deep_file_reader knob_value)
  add_executable(fuzz_${target} ${FUZZ_DIR}/${target}_fuzz.cpp ${FUZZ_DIR}/FuzzFile.cpp
                                ${CMAKE_SOURCE_DIR}/tests/fuzz_inputs.cpp)
  target_include_directories(fuzz_${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${target} PRIVATE sorvelRender ztSorvelWhole)
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
endforeach()

# Small valid files to start the file readers' corpora from.
add_executable(fuzz_seeds ${FUZZ_DIR}/make_seeds.cpp)
target_link_libraries(fuzz_seeds PRIVATE PkgConfig::OpenImageIO)
