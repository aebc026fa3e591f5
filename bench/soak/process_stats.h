// What the soak watches of its own process.
#pragma once

#include <cstddef>

namespace tavelo::soak {

// Threads of this process now (/proc/self/task).
std::size_t threadCount();
// Resident memory of this process now, in bytes (/proc/self/statm).
double residentBytes();

}  // namespace tavelo::soak
