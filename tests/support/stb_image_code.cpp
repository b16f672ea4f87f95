// stb_image's code, for the Windows test build: Debian ships its compiled
// library (libstb) for Linux only, and its header alone for every target.
// The header is a system one (tests/CMakeLists.txt), so its own warnings
// are not the project's.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
