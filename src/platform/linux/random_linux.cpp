/*
 * Fills a buffer from getrandom, asking again for the remainder after a short read or an
 * interrupting signal until all n bytes are there.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/random.h"

namespace tavelo::platform {

Error randomBytes(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("reading the system random source failed: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(r);
  }
  return {};
}

}  // namespace tavelo::platform
