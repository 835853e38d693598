// How many threads this process can usefully run: the renderer, the image encoders and the commands size their
// thread pools by it.
#pragma once

namespace texhost {

// Every core this process may run on (its CPU affinity; at least 1).
int available_cores();

}  // namespace texhost
