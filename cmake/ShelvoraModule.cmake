# Every module is a static library named shelvora_<name> built from all .cpp files of its
# folder, so adding a file never means touching the build.
function(shelvora_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wsign-conversion)
    if(SHELVORA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

function(shelvora_module name)
    cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(shelvora_${name} STATIC ${sources})
    target_include_directories(shelvora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(shelvora_${name} PUBLIC ${M_DEPS})
    shelvora_warnings(shelvora_${name})
endfunction()

# One gtest binary per test folder, from every *_test.cpp in it; each case becomes a ctest
# test carrying the folder's labels.
function(shelvora_test name)
    cmake_parse_arguments(T "" "" "LIBS;LABELS;FIXTURES;ENV" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(test_${name} ${sources})
    target_link_libraries(test_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(test_${name} PRIVATE
        SHELVORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        SHELVORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
    shelvora_warnings(test_${name})
    set(props LABELS "${T_LABELS}")
    if(T_FIXTURES)
        list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
    if(T_ENV)
        list(APPEND props ENVIRONMENT "${T_ENV}")
    endif()
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
