# WebAssembly, with Debian's emscripten: its own platform file, and the
# libraries built here from Debian's source for this target
# (cmake/build-static-library.sh), where find_package and find_library look.
find_program(PSD_EMCC emcc REQUIRED)
find_file(PSD_EMSCRIPTEN_PLATFORM Emscripten.cmake
          PATHS /usr/share/emscripten/cmake/Modules/Platform $ENV{EMSDK}/upstream/emscripten/cmake/Modules/Platform
          NO_DEFAULT_PATH REQUIRED)
include(${PSD_EMSCRIPTEN_PLATFORM})
set(PSD_DEPS_TARGET wasm32-emscripten)
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/../build/deps/wasm32-emscripten)
# Debian's emscripten runs its JavaScript tools with the node modules
# Debian packages (acorn among them), which node finds only through NODE_PATH.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
