# Checks that the DSP library's sources include nothing from the layers above them:
#   cmake -DROOT=<project root> -P CheckLayers.cmake
# dsp/ may include dsp/ only; metering/ may include metering/ and dsp/. Both may include the
# framework's core, audio basics and DSP modules, and nothing else of it. Every offending
# include is named with its file; the script fails when there is one.
cmake_minimum_required(VERSION 3.22)

if(NOT ROOT)
    message(FATAL_ERROR "CheckLayers.cmake needs -DROOT=<project root>")
endif()

# The project's top-level folders a layer may not include from, by layer.
set(forbidden_dsp metering plugin editor cli tests bench)
set(forbidden_metering plugin editor cli tests bench)
set(allowed_framework_modules juce_core juce_audio_basics juce_dsp)

set(violations "")
foreach(layer IN ITEMS dsp metering)
    file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
    list(SORT files)
    foreach(file IN LISTS files)
        file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
                continue()
            endif()
            set(included "${CMAKE_MATCH_1}")
            set(reason "")
            if(included MATCHES "^([A-Za-z0-9_]+)/")
                set(top "${CMAKE_MATCH_1}")
                if(top IN_LIST forbidden_${layer})
                    set(reason "${layer}/ may not include from ${top}/")
                elseif(top MATCHES "^juce_" AND NOT top IN_LIST allowed_framework_modules)
                    set(reason "${layer}/ may use the framework's core, audio basics and DSP modules only")
                endif()
            elseif(included MATCHES "^JuceHeader\\.h$")
                set(reason "${layer}/ may not include the plug-in's JuceHeader.h")
            endif()
            if(reason)
                string(APPEND violations "  ${file}: #include \"${included}\": ${reason}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Backward include in the DSP library (dsp/ and metering/):\n${violations}")
endif()
