// The one translation unit that compiles tinygltf, from the system header with our settings, so
// that it is built with our flags and sanitizers rather than linked prebuilt.
#include <fstream>  // the header's writer needs it even when file access is left to us

#define TINYGLTF_IMPLEMENTATION
#include "platform/gltf/gltf_tinygltf.hpp"
