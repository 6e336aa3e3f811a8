// tinygltf as we build it: file access and image decoding are ours (so a model file reaches
// nothing outside its folder and no image is larger than we allow), and nothing is written.
#pragma once

#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>
