/*
 * Fills a buffer from the system's preferred random generator, in chunks because BCryptGenRandom
 * takes a 32-bit length while n can be larger on 64-bit builds.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <climits>
#include <cstdio>

#include "platform/random.h"

namespace tavelo::platform {

Error randomBytes(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ULONG chunk = n > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(n);
    const NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Warning and error codes have the top bit set, which makes NTSTATUS negative.
    if (status < 0) {
      char text[80];
      std::snprintf(text, sizeof text, "reading the system random source failed: NTSTATUS 0x%08lx",
                    static_cast<unsigned long>(status));
      return fail(text);
    }
    out += chunk;
    n -= chunk;
  }
  return {};
}

}  // namespace tavelo::platform
