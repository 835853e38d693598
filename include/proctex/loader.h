// Loading plug-ins: texhost::Plugin opens and checks a plug-in file (shared, or as a private copy per thread),
// describes it (PluginInfo, ParamInfo) and evaluates points; find_plugins() lists a folder's plug-ins. Needs only
// the C++ library and libdl: CMake target proctex::texhost_loader (find_package(proctex COMPONENTS loader)).
#pragma once

#include <proctex/plugin_api.h>

#include "host/plugin/plugin_host.h"
