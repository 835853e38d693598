// The one error of texhost's image layer: an image that cannot be encoded or a file that cannot be written. Every
// stream, sink and writer under host/image/ throws it, with a one-line reason.
#pragma once

#include <stdexcept>

namespace texhost {

class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace texhost
