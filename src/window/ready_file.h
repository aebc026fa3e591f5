// The contract with the tests and the start-time measurement: with TAVELO_TEST_READY_FILE set,
// the window writes that file once, when the page the user sees first has loaded (from then on
// a key typed into the window reaches it). It holds the wall clock in microseconds since 1970
// at that moment and a line break. Inert without the variable, and in every build.
#pragma once

namespace tavelo {

// Main thread; only the first call writes.
void markWindowReady();

}  // namespace tavelo
