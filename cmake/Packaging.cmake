# What `cmake --install` puts in place and what `cpack -G DEB` packs: the CLI with its shell
# completions and manual pages (component "shelvora"), and tenantsim on its own
# (component "tenantsim").
#
# The completions and pages are written at build time by the built binary itself, from the
# command tree it runs, so they cannot drift from --help. Its environment is emptied of the
# builder's configuration and telemetry is off for those runs.
include(GNUInstallDirs)

set(SHELVORA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(shelvora_gen_env ${CMAKE_COMMAND} -E env --unset=SHELVORA_HOST --unset=SHELVORA_OUTPUT
    HOME=${SHELVORA_GENERATED_DIR}/home XDG_CONFIG_HOME=${SHELVORA_GENERATED_DIR}/home
    DO_NOT_TRACK=1)
set(shelvora_completions
    ${SHELVORA_GENERATED_DIR}/completions/shelvora.bash
    ${SHELVORA_GENERATED_DIR}/completions/_shelvora
    ${SHELVORA_GENERATED_DIR}/completions/shelvora.fish)
add_custom_command(
    OUTPUT ${shelvora_completions} ${SHELVORA_GENERATED_DIR}/man.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SHELVORA_GENERATED_DIR}/completions
        ${SHELVORA_GENERATED_DIR}/home
    COMMAND ${shelvora_gen_env} $<TARGET_FILE:shelvora> completion bash
        > ${SHELVORA_GENERATED_DIR}/completions/shelvora.bash
    COMMAND ${shelvora_gen_env} $<TARGET_FILE:shelvora> completion zsh
        > ${SHELVORA_GENERATED_DIR}/completions/_shelvora
    COMMAND ${shelvora_gen_env} $<TARGET_FILE:shelvora> completion fish
        > ${SHELVORA_GENERATED_DIR}/completions/shelvora.fish
    # Pages of commands that no longer exist must not linger.
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SHELVORA_GENERATED_DIR}/man
    COMMAND ${shelvora_gen_env} $<TARGET_FILE:shelvora> __man ${SHELVORA_GENERATED_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E touch ${SHELVORA_GENERATED_DIR}/man.stamp
    DEPENDS shelvora
    COMMENT "Writing shell completions and manual pages from the command tree"
    VERBATIM)
add_custom_target(shelvora_docs ALL DEPENDS ${shelvora_completions}
    ${SHELVORA_GENERATED_DIR}/man.stamp)

install(TARGETS shelvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT shelvora)
install(FILES ${SHELVORA_GENERATED_DIR}/completions/shelvora.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME shelvora
    COMPONENT shelvora)
install(FILES ${SHELVORA_GENERATED_DIR}/completions/_shelvora
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT shelvora)
install(FILES ${SHELVORA_GENERATED_DIR}/completions/shelvora.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT shelvora)
install(DIRECTORY ${SHELVORA_GENERATED_DIR}/man/
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT shelvora
    FILES_MATCHING PATTERN "*.1")
if(TARGET tenantsim)
    install(TARGETS tenantsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tenantsim)
endif()

set(CPACK_PACKAGE_NAME shelvora)
set(CPACK_PACKAGE_VENDOR "Shelvora")
set(CPACK_PACKAGE_CONTACT "Shelvora maintainers <maintainers@shelvora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Command-line client of the Shelvora library-management service")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL shelvora tenantsim)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries linked at build time come from dpkg-shlibdeps; those opened with dlopen on first
# use (libcurl and libcrypto for the network and digests, the keychain's libsecret, --jq's
# libjq) are named by hand. yaml-cpp and the C++ runtime are linked from their static archives,
# fmt is header-only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_SHELVORA_PACKAGE_NAME shelvora)
set(CPACK_DEBIAN_SHELVORA_PACKAGE_DEPENDS "libcurl4, libssl3, libsecret-1-0, libjq1")
set(CPACK_DEBIAN_SHELVORA_DESCRIPTION
    "Command-line client of the Shelvora library-management service\n Manage a tenant's catalogue, upload files, log in, back up an account, and read\n results as terminal views or as JSON/NDJSON for scripts.")
set(CPACK_DEBIAN_TENANTSIM_PACKAGE_NAME shelvora-tenantsim)
set(CPACK_DEBIAN_TENANTSIM_DESCRIPTION
    "Local simulation of a Shelvora tenant\n A complete tenant on loopback (REST API, OAuth server, object storage, trace\n sink, fault injection) for trying the CLI, tests and demos.")
set(CPACK_COMPONENT_SHELVORA_DISPLAY_NAME "shelvora CLI")
set(CPACK_COMPONENT_TENANTSIM_DISPLAY_NAME "tenantsim")
include(CPack)
