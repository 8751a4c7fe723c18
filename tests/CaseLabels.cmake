# Labels of single test cases, by name. CTest runs this after reading the cases it discovered
# in one executable: mirel_cases lists them, mirel_executable_labels holds the executable's
# own labels, which every case keeps. A regular expression per label:
set(mirel_case_labels
    # The published measurements and the host thread against the audio thread.
    concurrency "Concurrency"
    # Under emulation the processor runs some 60 times slower than natively. Left to the x86
    # passes: the long, architecture-neutral checks of the block driver's timing (MATCH glides,
    # automation, statistics resets, threads, allocation, damaged values) and the sweeps of
    # hard material and setting changes beyond 44.1 kHz.
    slow-on-emulator
    "^(CleanGainFixture|Match|Automation|Statistics|Realtime)\\.|^MatchBench\\.QuietAndLoud|Concurrency|NotAFiniteNumber|NotANumber|CeilingUnderChange|_(48000|96000|192000)( |$)"
)

foreach(case IN LISTS mirel_cases)
    set(labels ${mirel_executable_labels})
    set(pairs ${mirel_case_labels})
    while(pairs)
        list(POP_FRONT pairs label pattern)
        if(case MATCHES "${pattern}")
            list(APPEND labels ${label})
        endif()
    endwhile()
    if(NOT labels STREQUAL "${mirel_executable_labels}")
        set_tests_properties("${case}" PROPERTIES LABELS "${labels}")
    endif()
endforeach()
