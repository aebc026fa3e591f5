// tavelo-page [OUTPUT]: the input page as the program shows it, rendered with the saved
// address, to standard output or to the file OUTPUT.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "page/page_html.h"

namespace {

int usage() {
  std::fputs("usage: tavelo-page [OUTPUT]\n", stderr);
  return 2;
}

bool writeAll(std::FILE* out, std::string_view data) {
  return std::fwrite(data.data(), 1, data.size(), out) == data.size() && std::fflush(out) == 0;
}

int cannotWrite(const char* what) {
  std::fprintf(stderr, "tavelo-page: cannot write %s: %s\n", what,
               errno != 0 ? std::strerror(errno) : "write error");
  return 1;
}

int writeToFile(const char* path, const std::string& page) {
  errno = 0;
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return cannotWrite(path);
  if (!writeAll(out, page)) {
    const int cause = errno;
    std::fclose(out);
    errno = cause;
    return cannotWrite(path);
  }
  if (std::fclose(out) != 0) return cannotWrite(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) return usage();
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    std::fputs("usage: tavelo-page [OUTPUT]\n", stdout);
    return 0;
  }

  const std::string page = tavelo::pageHTML();
  if (argc == 2) return writeToFile(argv[1], page);

#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the page's bytes, without CRLF translation
#endif
  errno = 0;
  if (!writeAll(stdout, page)) return cannotWrite("standard output");
  return 0;
}
