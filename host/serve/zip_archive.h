// A zip archive built in memory with libzip: the files of a material set as one download.
#pragma once

#include <span>
#include <string>

#include "host/image/byte_sink.h"
#include "host/material/material_writer.h"

namespace texhost::serve {

// The files, in order, under their names (stored in a folder `folder` when it is not empty), each deflated. Throws
// std::runtime_error with libzip's message when the archive cannot be built.
Bytes zip_archive(std::span<const MaterialFile> files, const std::string& folder = {});

}  // namespace texhost::serve
