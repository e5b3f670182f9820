# Builds the Debian package of the build in BUILD_DIR into a temporary folder and checks with dpkg-deb that it
# holds every installed file in its standard place and names its dependencies.
foreach(var BUILD_DIR APP_ID ICON_SIZES)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

string(RANDOM LENGTH 8 suffix)
set(out "${BUILD_DIR}/package-check-${suffix}")
file(REMOVE_RECURSE "${out}")

function(fail text)
    file(REMOVE_RECURSE "${out}")
    message(FATAL_ERROR "${text}")
endfunction()

execute_process(COMMAND cpack -G DEB -B "${out}" --config "${BUILD_DIR}/CPackConfig.cmake"
                RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
    fail("cpack failed:\n${log}")
endif()
file(GLOB packages "${out}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
    fail("expected one package in ${out}, found ${count}")
endif()

execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE contents RESULT_VARIABLE result)
message(STATUS "dpkg-deb --contents ${packages}\n${contents}")
if(NOT result EQUAL 0)
    fail("dpkg-deb cannot read the package")
endif()
set(expected
    ./usr/bin/quorvel
    ./usr/bin/quorvel-admin
    ./usr/bin/quorvel-server
    ./usr/share/applications/${APP_ID}.desktop
    ./usr/share/metainfo/${APP_ID}.metainfo.xml
    ./usr/lib/systemd/system/quorvel-server.service
    ./usr/lib/systemd/user/quorvel-server.service
    ./usr/lib/sysusers.d/quorvel-server.conf)
foreach(size ${ICON_SIZES})
    list(APPEND expected ./usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(path ${expected})
    string(FIND "${contents}" " ${path}\n" at)
    if(at EQUAL -1)
        fail("the package does not hold ${path}")
    endif()
endforeach()

execute_process(COMMAND dpkg-deb --field ${packages} Package Depends OUTPUT_VARIABLE fields)
message(STATUS "${fields}")
if(NOT fields MATCHES "Package: quorvel" OR NOT fields MATCHES "Depends: [^\n]*libqt6widgets6")
    fail("unexpected control fields:\n${fields}")
endif()
# Reports and screens fall back on these faces for Chinese, Japanese, Korean and emoji.
foreach(font fonts-noto-cjk fonts-noto-color-emoji)
    if(NOT fields MATCHES "Depends: [^\n]*${font}")
        fail("the package does not depend on ${font}:\n${fields}")
    endif()
endforeach()
# The maintainer scripts make the server's user; they must be in the control archive and executable.
set(control "${out}/control")
execute_process(COMMAND dpkg-deb --control ${packages} "${control}" RESULT_VARIABLE result)
foreach(script postinst prerm postrm)
    if(NOT result EQUAL 0 OR NOT EXISTS "${control}/${script}")
        fail("the package has no ${script}")
    endif()
    execute_process(COMMAND test -x "${control}/${script}" RESULT_VARIABLE executable)
    if(NOT executable EQUAL 0)
        fail("the package's ${script} is not executable")
    endif()
endforeach()
file(READ "${control}/postinst" postinst)
if(NOT postinst MATCHES "systemd-sysusers /usr/lib/sysusers.d/quorvel-server.conf")
    fail("the package's postinst does not make the server's user")
endif()
file(REMOVE_RECURSE "${out}")
