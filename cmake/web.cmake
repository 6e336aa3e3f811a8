# The browser build, configured with emcmake (scripts/web/build.sh does it): the game's own sources
# and the platform pieces a page has (no fontconfig, no epoxy, no desktop window), the page's shell
# and entry point, linked into coilrun.js, coilrun.wasm and coilrun.data, the data holding the
# game's files and the label font. A page of our own (web/index.html) goes beside them.

# A measurement build of the page (scripts/web/build.sh --measure) adds the start-up marks and the
# "?draw=plain" switch (snake/web_main.cpp) and the empty yardstick page; the page players get has
# none of them.
option(COILRUN_MEASURE "Build the page with its measurement switches and the yardstick page" OFF)
set(COILRUN_WEB_FREETYPE "" CACHE PATH "FreeType built for WebAssembly (scripts/web/freetype.sh)")
set(COILRUN_WEB_FONT "" CACHE FILEPATH "The labels' font, put in the page's data")
if(NOT EXISTS ${COILRUN_WEB_FREETYPE}/lib/libfreetype.a OR NOT EXISTS ${COILRUN_WEB_FONT})
  message(FATAL_ERROR "COILRUN_WEB_FREETYPE and COILRUN_WEB_FONT must name a built FreeType and a "
                      "font file: build with scripts/web/build.sh")
endif()

# Emscripten sees none of the system's headers; the header-only libraries come from a folder of
# links to Debian's copies.
set(web_headers ${PROJECT_BINARY_DIR}/system-headers)
file(MAKE_DIRECTORY ${web_headers})
foreach(header glm nlohmann stb tiny_gltf.h)
  if(NOT EXISTS ${web_headers}/${header})
    file(CREATE_LINK /usr/include/${header} ${web_headers}/${header} SYMBOLIC)
  endif()
endforeach()

add_library(coilrun_warnings INTERFACE)
target_compile_options(coilrun_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(COILRUN_WERROR)
  target_compile_options(coilrun_warnings INTERFACE -Werror)
endif()

file(GLOB web_sources CONFIGURE_DEPENDS
  game/*.cpp playfield/*.cpp input/*.cpp presentation/*.cpp platform/gl/*.cpp)
list(APPEND web_sources
  snake/startup.cpp snake/web_main.cpp
  platform/base/diag.cpp platform/base/file_store.cpp
  platform/scene/scene.cpp
  platform/gltf/gltf_loader.cpp platform/gltf/gltf_scene.cpp platform/gltf/gltf_tinygltf.cpp
  platform/image/rgba_image.cpp
  platform/text/text.cpp
  platform/audio/wav.cpp platform/audio/openal_sound.cpp
  platform/shell/frame_presentation.cpp platform/shell/gestures.cpp platform/shell/web_shell.cpp
  platform/shell/web_storage.cpp)

set(web_link_options
  -sUSE_GLFW=3 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
  -lopenal -lidbfs.js
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
  -sEXPORTED_RUNTIME_METHODS=FS -sEXPORTED_FUNCTIONS=_main,_sbrk,_coilrun_adopt_best_level
  --pre-js ${PROJECT_SOURCE_DIR}/web/pre.js)

add_executable(coilrun_web ${web_sources})
if(COILRUN_MEASURE)
  target_compile_definitions(coilrun_web PRIVATE COILRUN_MEASURE)
endif()
# Every visitor downloads the WebAssembly: in the size build, the smallest code the compiler makes,
# optimised across files.
target_compile_options(coilrun_web PRIVATE $<$<CONFIG:MinSizeRel>:-Oz -flto>)
target_link_options(coilrun_web PRIVATE $<$<CONFIG:MinSizeRel>:-Oz -flto>)
set_target_properties(coilrun_web PROPERTIES OUTPUT_NAME coilrun SUFFIX .js)
target_include_directories(coilrun_web PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(coilrun_web SYSTEM PRIVATE ${web_headers} ${web_headers}/stb
                                                      ${COILRUN_WEB_FREETYPE}/include/freetype2)
target_link_libraries(coilrun_web PRIVATE coilrun_warnings ${COILRUN_WEB_FREETYPE}/lib/libfreetype.a)
target_link_options(coilrun_web PRIVATE ${web_link_options}
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets@/assets"
  "SHELL:--preload-file ${COILRUN_WEB_FONT}@/fonts/FreeSans.ttf")
set_property(TARGET coilrun_web APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/pre.js
                                                              ${COILRUN_WEB_FONT})

# The yardstick for the page's start-up, in measurement builds: an empty page of ours with the
# same GLFW and WebGL 2 context, clearing its canvas once.
if(COILRUN_MEASURE)
  add_executable(coilrun_empty_page web/empty_page.cpp)
  set_target_properties(coilrun_empty_page PROPERTIES OUTPUT_NAME empty SUFFIX .js)
  target_include_directories(coilrun_empty_page PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(coilrun_empty_page SYSTEM PRIVATE ${web_headers})
  target_link_libraries(coilrun_empty_page PRIVATE coilrun_warnings)
  target_link_options(coilrun_empty_page PRIVATE -sUSE_GLFW=3 -sMIN_WEBGL_VERSION=2
                                                 -sMAX_WEBGL_VERSION=2 -sENVIRONMENT=web)
endif()
