// The plug-ins' binary interface: the five exported entry points, the descriptor, ParamSpec, ParamBlock and
// ResultBlock records, and the threading rule. Plain C, shared by the plug-ins and every host.
#pragma once

#include "frame/plugin_api.h"
