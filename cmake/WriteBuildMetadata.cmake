# Runs at build time: records the git facts into a source file, rewriting it only when they
# changed so that an unchanged tree does not relink.
find_package(Git QUIET)
set(revision "")
set(vcs_time "")
set(modified "")
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
        OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cd --date=format-local:%Y-%m-%dT%H:%M:%SZ
        WORKING_DIRECTORY ${SOURCE_DIR}
        OUTPUT_VARIABLE vcs_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
        WORKING_DIRECTORY ${SOURCE_DIR}
        OUTPUT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(revision STREQUAL "")
        set(modified "")
    elseif(status STREQUAL "")
        set(modified "false")
    else()
        set(modified "true")
    endif()
endif()
if(revision STREQUAL "")
    set(recorded "false")
else()
    set(recorded "true")
endif()
set(content "// Generated at build time; do not edit.
#include \"core/build_metadata.hpp\"

namespace shelvora::core {
const BuildSettings kBuildSettings{\"${VERSION}\", \"${COMMIT}\", \"${DATE}\"};
const EmbeddedMetadata kEmbeddedMetadata{${recorded}, \"${revision}\", \"${vcs_time}\", \"${modified}\"};
}  // namespace shelvora::core
")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
else()
    set(old "")
endif()
if(NOT old STREQUAL content)
    file(WRITE "${OUTPUT}" "${content}")
endif()
