// Everything a host program uses: the plug-in interface, the loader, the renderer and the image files.
// CMake target proctex::texhost_core; a program that only loads plug-ins includes <proctex/loader.h> alone.
#pragma once

#include <proctex/image.h>
#include <proctex/loader.h>
#include <proctex/plugin_api.h>
#include <proctex/renderer.h>
