# The framework, compiled once. Every plug-in, the kit, the host tool and the framework tests
# link quorvel_juce and so share one build of the modules and one configuration (class
# layouts differ between configurations, so nothing may compile the framework differently).

find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)

add_library(quorvel_juce STATIC)
target_link_libraries(quorvel_juce PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_audio_basics
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_dsp
    # Debian builds the framework against the system's image libraries.
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
)

set(quorvel_juce_definitions
    # Debian's VST3 SDK has no VST2 interfaces.
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    # The project's host tool and tests load the built modules through the framework's
    # VST3 hosting; the plug-in wrapper includes the SDK headers only in that case.
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
)
# The framework's assertions are compiled out of a Release build. This keeps them in and hands
# each failure to the framework's logger, where the in-process tests' main turns it into a test
# failure. Every target takes the setting from here, so the configuration stays one.
option(QUORVEL_JUCE_ASSERTIONS "Keep the framework's assertions in, reported through its logger" OFF)
if(QUORVEL_JUCE_ASSERTIONS)
    list(APPEND quorvel_juce_definitions JUCE_LOG_ASSERTIONS=1)
endif()
target_compile_definitions(quorvel_juce PUBLIC ${quorvel_juce_definitions})

# Re-export what compiling against the modules needs (include paths, the module
# availability flags, link dependencies) without the module sources themselves.
target_include_directories(quorvel_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:quorvel_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(quorvel_juce INTERFACE
    $<TARGET_PROPERTY:quorvel_juce,COMPILE_DEFINITIONS>)
set_target_properties(quorvel_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The framework's own warnings are not ours to fix.
target_compile_options(quorvel_juce PRIVATE -w)

set(QUORVEL_WEBSITE "https://quorvel.example" CACHE STRING "The maker's web address shown in each plug-in's factory")

# One VST3 module. Bundles are staged in build/vst3, from where scripts/build installs them.
function(quorvel_add_plugin target)
    # PROCESSOR names a single-effect module's processor class: its entry point is then the
    # shared one in plugins/common, made for that class.
    cmake_parse_arguments(ARG "" "PRODUCT_NAME;PLUGIN_CODE;PROCESSOR" "SOURCES;LINK" ${ARGN})

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        COMPANY_NAME "Quorvel"
        COMPANY_WEBSITE "${QUORVEL_WEBSITE}"
        COMPANY_EMAIL ""
        VERSION ${PROJECT_VERSION}
        PLUGIN_MANUFACTURER_CODE Qrvl
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS VST3
        VST3_CATEGORIES Fx
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        COPY_PLUGIN_AFTER_BUILD TRUE
        VST3_COPY_DIR ${CMAKE_BINARY_DIR}/vst3)

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    if(ARG_PROCESSOR)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/plugins/common/PluginEntry.cpp)
        target_compile_definitions(${target} PRIVATE QUORVEL_PROCESSOR_CLASS=${ARG_PROCESSOR}
                                   QUORVEL_PROCESSOR_HEADER="${ARG_PROCESSOR}.h")
    endif()
    target_link_libraries(${target} PRIVATE quorvel_juce ${ARG_LINK})
    quorvel_warnings(${target})
    # A host loads several modules into one process. Each module keeps the framework and the
    # project's libraries to itself: exported, the dynamic linker binds one module's calls to
    # the copies (and the static data) of the module loaded first, which crashes.
    target_link_options(${target}_VST3 PRIVATE "LINKER:--exclude-libs,ALL")
endfunction()
