# Makes the Windows installer and the portable archive from the built executables:
#   cmake -DVERSION=1.0 -DOUT=dir -DPROGRAM=pelloran.exe [-DCLI=pelloran-cli.exe] -DICON=x.ico
#         -DWIXL=wixl -DMSIBUILD=msibuild -DSTRIP=x86_64-w64-mingw32-strip [-DZIP=ON]
#         -P make_packages.cmake
# writes OUT/pelloran-<version>-x64.msi and, with ZIP, OUT/pelloran-<version>-windows-x64.zip.
cmake_minimum_required(VERSION 3.25)

foreach(required VERSION OUT PROGRAM ICON WIXL MSIBUILD STRIP)
    if(NOT ${required})
        message(FATAL_ERROR "make_packages.cmake: ${required} not given")
    endif()
endforeach()
set(here ${CMAKE_CURRENT_LIST_DIR})

# Windows Installer compares three fields; the project's version may have two.
string(REGEX MATCHALL "[0-9]+" fields "${VERSION}")
list(APPEND fields 0 0 0)
list(SUBLIST fields 0 3 fields)
list(JOIN fields "." msi_version)
# One product code per version: installing the same version again finds itself installed
# instead of adding a second entry. The namespace is the upgrade code.
set(upgrade_code 8A15C717-7DFA-43BC-A314-9FC73930974E)
string(UUID product_code NAMESPACE ${upgrade_code} NAME "pelloran ${msi_version}" TYPE SHA1 UPPER)

set(stage ${OUT}/stage-${VERSION})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
function(strip_into input output)
    execute_process(COMMAND ${STRIP} -o ${output} ${input} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
strip_into(${PROGRAM} ${stage}/pelloran.exe)
set(with_cli 0)
if(CLI)
    strip_into(${CLI} ${stage}/pelloran-cli.exe)
    set(with_cli 1)
endif()
file(COPY_FILE ${ICON} ${stage}/pelloran.ico)

# wixl writes the database's strings in the code page of the build's locale, and fails on a
# character that code page lacks; WINDOWS_LANGUAGE makes that GBK, whatever the locale. The
# database itself still says "no code page", which Windows reads as the installing system's
# own: the imported _ForceCodepage makes it say 936, so the names come out right everywhere.
set(msi ${OUT}/pelloran-${VERSION}-x64.msi)
file(REMOVE ${msi})
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINDOWS_LANGUAGE=zh_CN
            ${WIXL} --arch x64 -D Version=${msi_version} -D ProductCode=${product_code}
            -D WithCli=${with_cli} -o ${msi} ${here}/pelloran.wxs
    WORKING_DIRECTORY ${stage}
    COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${stage}/_ForceCodepage.idt "\n\n936\t_ForceCodepage\n")
# The summary information says code page 936, but wixl and msibuild store its strings as given:
# the subject goes in as GBK bytes, and the comments wixl would write in UTF-8 are left empty.
file(WRITE ${stage}/subject.txt "Pelloran 文本批量替换")
execute_process(COMMAND iconv -f UTF-8 -t GBK INPUT_FILE ${stage}/subject.txt
                OUTPUT_VARIABLE subject COMMAND_ERROR_IS_FATAL ANY)
file(SHA1 ${msi} content)
# The package code names these exact bytes.
string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${content}" TYPE SHA1 UPPER)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINDOWS_LANGUAGE=zh_CN
            ${MSIBUILD} ${msi} -i ${stage}/_ForceCodepage.idt
            -s "${subject}" example.com "x64;2052" "{${package_code}}"
    COMMAND_ERROR_IS_FATAL ANY)

if(ZIP)
    set(name pelloran-${VERSION}-windows-x64)
    set(folder ${stage}/${name})
    file(MAKE_DIRECTORY ${folder})
    file(COPY ${stage}/pelloran.exe DESTINATION ${folder})
    if(CLI)
        file(COPY ${stage}/pelloran-cli.exe DESTINATION ${folder})
    endif()
    # Notepad before Windows 10 1809 shows a file without carriage returns on one line.
    file(READ ${here}/readme.txt readme)
    string(REPLACE "\n" "\r\n" readme "${readme}")
    file(WRITE ${folder}/readme.txt "${readme}")
    set(zip ${OUT}/${name}.zip)
    file(REMOVE ${zip})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
                    WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
endif()
file(REMOVE_RECURSE ${stage})
