#pragma once

// What the machine lets this process use at once, for the number of workers. One implementation
// file per platform.
namespace velmoria {

// How many processors this process may run on: its affinity (taskset, a container's cpuset, the
// process's mask on Windows), at least 1.
unsigned usableCores();

// How many more files this process may hold open at once than it holds now: its limit of
// descriptors less those open (Linux); Windows sets no such small limit.
unsigned spareFiles();

// Keeps memory that is freed for the next allocation of its size rather than giving it back to
// the system at once: the workers allocate a picture each, which another thread frees, and each
// return to the system (Linux: an unmapping) interrupts every thread of the process.
void keepFreedMemoryForReuse();

}  // namespace velmoria
