# Installs the build in BUILD_DIR into a temporary DESTDIR (prefix /usr, as the package does), then checks
# that every file is in its standard place and that the desktop entry and the metainfo pass their validators.
foreach(var BUILD_DIR APP_ID ICON_SIZES)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

string(RANDOM LENGTH 8 suffix)
set(root "${BUILD_DIR}/install-check-${suffix}")
file(REMOVE_RECURSE "${root}")

# Runs a command; its failure, or a warning or error it prints while exiting 0, fails the check.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message(STATUS "${ARGN}\n${out}${err}")
    if(NOT result EQUAL 0 OR "${out}${err}" MATCHES "(warning|error): ")
        file(REMOVE_RECURSE "${root}")
        message(FATAL_ERROR "failed (${result}): ${ARGN}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -E env "DESTDIR=${root}" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr)

set(expected
    usr/bin/quorvel
    usr/bin/quorvel-admin
    usr/bin/quorvel-server
    usr/share/applications/${APP_ID}.desktop
    usr/share/metainfo/${APP_ID}.metainfo.xml
    usr/lib/systemd/system/quorvel-server.service
    usr/lib/systemd/user/quorvel-server.service
    usr/lib/sysusers.d/quorvel-server.conf)
foreach(size ${ICON_SIZES})
    list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(path ${expected})
    if(NOT EXISTS "${root}/${path}")
        file(REMOVE_RECURSE "${root}")
        message(FATAL_ERROR "not installed: /${path}")
    endif()
endforeach()

set(desktop "${root}/usr/share/applications/${APP_ID}.desktop")
file(READ "${desktop}" entry)
if(NOT entry MATCHES "MimeType=[^\n]*x-scheme-handler/quorvel;")
    file(REMOVE_RECURSE "${root}")
    message(FATAL_ERROR "the desktop entry does not claim the quorvel link scheme")
endif()

run(desktop-file-validate "${desktop}")
run(appstreamcli validate --no-net --pedantic "${root}/usr/share/metainfo/${APP_ID}.metainfo.xml")

# The units must load without a complaint: systemd-analyze checks them against the installed tree (the
# program named by ExecStart must be there) with the system's own targets beside them. The user unit is
# checked under a name of its own among the system units, as its user manager needs a running session.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
    foreach(folder /usr/lib/systemd/system /lib/systemd/system)
        if(IS_DIRECTORY ${folder})
            file(GLOB host_units ${folder}/*.target ${folder}/*.service ${folder}/*.socket)
            file(COPY ${host_units} DESTINATION "${root}/usr/lib/systemd/system")
        endif()
    endforeach()
    file(COPY_FILE "${root}/usr/lib/systemd/user/quorvel-server.service"
         "${root}/usr/lib/systemd/system/quorvel-server-user-unit.service")
    foreach(unit quorvel-server.service quorvel-server-user-unit.service)
        execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no "--root=${root}" ${unit}
                        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
        message(STATUS "systemd-analyze verify ${unit}\n${out}${err}")
        if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
            file(REMOVE_RECURSE "${root}")
            message(FATAL_ERROR "systemd-analyze does not accept ${unit}:\n${out}${err}")
        endif()
    endforeach()
else()
    message(STATUS "systemd-analyze is not installed: the units' syntax is not checked")
endif()
file(REMOVE_RECURSE "${root}")
