# The build's options, all in one place, and the flags they switch on. Included by the top
# CMakeLists.txt after project(), so that the platform is known.

option(PELLORAN_WERROR "Treat warnings as errors" OFF)
option(PELLORAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PELLORAN_BUILD_UI "Build the Qt window (needs Qt 6 Widgets)" ON)
# Off, the build needs nothing the tool does not: no GoogleTest, no Google Benchmark.
option(PELLORAN_BUILD_TESTS
       "Build the tests, the fuzz targets and the benchmarks (needs GoogleTest)" ON)
option(PELLORAN_BUILD_BENCH "Build the benchmarks (needs Google Benchmark)" ON)
option(PELLORAN_BUILD_CLI "Build pelloran-cli (needs CLI11's headers)" ON)
option(PELLORAN_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

# What converts charsets behind convertEncoding: glibc's iconv with the engine's compatibility
# step, or the engine's own converter (UTF-8, UTF-16, UTF-32 and GBK only), for builds that have
# no GNU iconv, such as MinGW (the Windows build's only choice).
if(WIN32)
    set(PELLORAN_CHARSETS own CACHE STRING "Charset conversion behind convertEncoding: iconv or own")
else()
    set(PELLORAN_CHARSETS iconv CACHE STRING "Charset conversion behind convertEncoding: iconv or own")
endif()
set_property(CACHE PELLORAN_CHARSETS PROPERTY STRINGS iconv own)

if(PELLORAN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(PELLORAN_FUZZ)
    # Coverage and sanitizers for everything the libFuzzer binaries link; each adds the driver.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
