#pragma once

// How many processors this process may run on: its affinity (taskset, a container's cpuset, the
// job object's mask on Windows), at least 1. One implementation file per platform.
namespace velmoria {

unsigned usableCores();

}  // namespace velmoria
