# GCC 12's flow analysis sees through the sanitizers' instrumentation poorly and reports
# maybe-uninitialized inside libstdc++ (<regex>'s std::function states) that the plain build
# does not; -Werror would turn that false positive into a failed build.
if(SHELVORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                        -Wno-maybe-uninitialized)
    add_link_options(-fsanitize=address,undefined)
endif()
if(SHELVORA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized)
    add_link_options(-fsanitize=thread)
endif()
# Every library gets libFuzzer's coverage hooks and the memory checks; only the fuzz targets
# link libFuzzer's main (fuzz/CMakeLists.txt).
if(SHELVORA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "SHELVORA_FUZZ needs clang (scripts/fuzz uses clang++-19)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
