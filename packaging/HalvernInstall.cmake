# Installs one of the framework component's static libraries with its headers,
# for hosts that build against the installed component (package libhalvern-dev).
# The export set becomes Halvern::<target> in the component's CMake package.
function(halvern_install_library target)
    install(TARGETS ${target} EXPORT HalvernTargets
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
    # The headers go flat into include/halvern, as the sources include each other.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.h$")
    install(FILES ${sources} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/halvern COMPONENT dev)
endfunction()
