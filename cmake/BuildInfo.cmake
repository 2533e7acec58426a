# The version is fixed at configure time; the git revision, its commit time and whether the
# tree was modified are recorded at build time into a generated source, so a rebuild after a
# commit never reports a stale revision.
if(SHELVORA_VERSION STREQUAL "")
    if(CMAKE_BUILD_TYPE STREQUAL "Release" OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
        set(SHELVORA_VERSION "${PROJECT_VERSION}")
    else()
        set(SHELVORA_VERSION "dev")
    endif()
endif()
set(SHELVORA_BUILDINFO_CPP ${PROJECT_BINARY_DIR}/generated/build_metadata.cpp)
add_custom_target(shelvora_buildinfo_gen
    COMMAND ${CMAKE_COMMAND}
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -DOUTPUT=${SHELVORA_BUILDINFO_CPP}
        -DVERSION=${SHELVORA_VERSION}
        -DCOMMIT=${SHELVORA_COMMIT}
        -DDATE=${SHELVORA_DATE}
        -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildMetadata.cmake
    BYPRODUCTS ${SHELVORA_BUILDINFO_CPP}
    COMMENT "Recording build metadata")
