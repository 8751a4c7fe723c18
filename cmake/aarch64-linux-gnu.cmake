# Cross-compiles for 64-bit Arm Linux with Debian's cross toolchain and the arm64
# libraries of a multiarch system (dpkg --add-architecture arm64). Test programs
# run under qemu-user, which CTest calls through the emulator setting.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# The arm64 libraries and their pkg-config files live beside the host's, under the
# multiarch triplet; the framework's build helpers (juceaide) run on the host.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
if(NOT JUCE_DIR)
    file(GLOB mirel_host_juce "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-*")
    if(mirel_host_juce)
        list(GET mirel_host_juce 0 mirel_host_juce)
        set(JUCE_DIR "${mirel_host_juce}" CACHE PATH "The framework's CMake package (the build machine's)")
    endif()
endif()
