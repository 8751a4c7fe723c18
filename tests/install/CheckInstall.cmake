# Installs the plug-in component into a staging folder (DESTDIR) and checks that each
# bundle arrived whole where hosts look: the VST3's module for this machine and the
# LV2's manifest and binary.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DVST3_DIR=... -DLV2_DIR=... -DVST3_MODULE=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}"
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr/local --component plugins
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

foreach(expected
        "${STAGE}${VST3_DIR}/Mirel Nolt.vst3/Contents/${VST3_MODULE}/Mirel Nolt.so"
        "${STAGE}${LV2_DIR}/Mirel Nolt.lv2/manifest.ttl"
        "${STAGE}${LV2_DIR}/Mirel Nolt.lv2/dsp.ttl"
        "${STAGE}${LV2_DIR}/Mirel Nolt.lv2/libMirel Nolt.so")
    if(NOT EXISTS "${expected}")
        file(GLOB_RECURSE found RELATIVE "${STAGE}" "${STAGE}/*")
        message(FATAL_ERROR "not installed: ${expected}\ninstalled:\n${found}")
    endif()
endforeach()
file(REMOVE_RECURSE "${STAGE}")
message(STATUS "both bundles installed whole")
