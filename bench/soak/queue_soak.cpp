// Soak of a window's page-message path while the phone comes and goes: realtime typing at 20
// changes a second (saveIP + realtime, as the page posts them) through PageMessageQueue and the
// real handleUIAction to a real tavelo-device. A loopback relay in a child process stands in
// front of the device and is reachable for 10 s, then refuses connections for 10 s (its
// listener closed, the device's text kept), in turn. Run by hand:
//
//   build/bin/tavelo_queue_soak [--seconds 60] [--rate 20] [--period 10]
//
// Prints the peak thread count of this process (/proc/self/task), RSS at the start and end,
// the messages run and the requests that reached the device, and whether the device's final
// text equals the page's text once the phone is back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/page_message_queue.h"
#include "core/json/json_writer.h"
#include "core/text/utf8.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

double rssMiB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// ---- the relay: a single-threaded child process -------------------------------------------

int listenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    std::perror("relay: listen");
    std::_Exit(1);
  }
  return fd;
}

int portOf(int fd) {
  sockaddr_in addr{};
  socklen_t size = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  return ntohs(addr.sin_port);
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Relays connections from its own port to the device's. Control bytes on `control`: 'd' closes
// the listener (new connections are refused), 'u' opens it again on the same port; the end of
// the pipe ends the relay.
[[noreturn]] void runRelay(int devicePort, int control, int portOut) {
  int listener = listenOn(0);
  const int port = portOf(listener);
  if (::write(portOut, &port, sizeof port) != sizeof port) std::_Exit(1);
  ::close(portOut);
  struct Pair {
    int a, b;
  };
  std::vector<Pair> pairs;
  char buf[65536];
  for (;;) {
    std::vector<pollfd> fds = {{control, POLLIN, 0}};
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    for (const Pair& p : pairs) {
      fds.push_back({p.a, POLLIN, 0});
      fds.push_back({p.b, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      char c = 0;
      if (::read(control, &c, 1) != 1) std::_Exit(0);
      if (c == 'd' && listener >= 0) {
        ::close(listener);
        listener = -1;
      } else if (c == 'u' && listener < 0) {
        listener = listenOn(port);
      }
      continue;
    }
    std::size_t at = 1;
    if (listener >= 0) {
      if (fds[at].revents != 0) {
        const int client = ::accept(listener, nullptr, nullptr);
        const int device = client >= 0 ? connectTo(devicePort) : -1;
        if (device >= 0) {
          pairs.push_back({client, device});
        } else if (client >= 0) {
          ::close(client);
        }
      }
      ++at;
    }
    std::vector<Pair> kept;
    for (const Pair& p : pairs) {
      bool open = true;
      for (int side = 0; side < 2 && open; ++side) {
        if (fds[at + side].revents == 0) continue;
        const int from = side == 0 ? p.a : p.b, to = side == 0 ? p.b : p.a;
        const ssize_t n = ::read(from, buf, sizeof buf);
        open = n > 0 && ::write(to, buf, static_cast<std::size_t>(n)) == n;
      }
      at += 2;
      if (open) {
        kept.push_back(p);
      } else {
        ::close(p.a);
        ::close(p.b);
      }
    }
    pairs = std::move(kept);
  }
}

// ---- the page's side ------------------------------------------------------------------------

std::string message(std::string_view action, std::string_view ip, std::string_view text) {
  return "{\"action\":" + tavelo::jsonStringLiteral(action) +
         ",\"ip\":" + tavelo::jsonStringLiteral(ip) +
         ",\"text\":" + tavelo::jsonStringLiteral(text) + "}";
}

// One pause of typing: a few code points added, now and then some taken away.
void edit(std::u32string& text, std::mt19937& random) {
  static const std::u32string pieces[] = {U"a", U"b", U" ", U"你", U"好", U"世界", U"😀", U"é"};
  if (!text.empty() && random() % 5 == 0) {
    text.resize(text.size() - std::min<std::size_t>(text.size(), 1 + random() % 3));
  } else {
    for (unsigned n = 1 + random() % 3; n > 0; --n) text += pieces[random() % 8];
  }
}

std::string utf8Of(const std::u32string& text) {
  return tavelo::encodeUtf8(text.data(), text.data() + text.size());
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60, rate = 20, period = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (name == "--seconds") seconds = value;
    if (name == "--rate") rate = value;
    if (name == "--period") period = value;
  }
  ::signal(SIGPIPE, SIG_IGN);

  tavelo::testing::TempProfile profile;
  tavelo::testing::DeviceProcess device(profile.writePublicKeyFile(profile.installNewKey()));
  if (!device.started()) return 1;
  const int devicePort =
      std::atoi(device.address().substr(device.address().rfind(':') + 1).c_str());

  // Forked before this process has any thread of its own.
  int control[2], portPipe[2];
  if (::pipe(control) != 0 || ::pipe(portPipe) != 0) return 1;
  const pid_t relay = ::fork();
  if (relay == 0) {
    ::close(control[1]);
    ::close(portPipe[0]);
    runRelay(devicePort, control[0], portPipe[1]);
  }
  ::close(control[0]);
  ::close(portPipe[1]);
  int relayPort = 0;
  if (::read(portPipe[0], &relayPort, sizeof relayPort) != sizeof relayPort) return 1;
  const std::string address = "127.0.0.1:" + std::to_string(relayPort);
  auto setReachable = [&](bool up) {
    const char c = up ? 'u' : 'd';
    if (::write(control[1], &c, 1) != 1) std::perror("relay control");
  };

  const std::string drained = message("insert", address, "");  // runs, sends nothing
  std::mutex mu;
  std::condition_variable changed;
  std::uint64_t run = 0, failures = 0, drainedSeen = 0;
  std::atomic<std::size_t> peakThreads{threadCount()};
  auto notePeak = [&] {
    const std::size_t n = threadCount();
    for (std::size_t p = peakThreads; n > p && !peakThreads.compare_exchange_weak(p, n);) {
    }
  };
  tavelo::PageMessageQueue queue(
      [&](const tavelo::UiAction& a) {
        tavelo::DeliveryResult e = tavelo::runUiAction(a);
        notePeak();
        std::lock_guard lock(mu);
        ++run;
        if (a.action == "insert" && a.text.empty()) ++drainedSeen;
        changed.notify_all();
        return e;
      },
      [&](const tavelo::Error&) {
        std::lock_guard lock(mu);
        ++failures;
      });
  auto drain = [&] {
    std::unique_lock lock(mu);
    const auto want = drainedSeen + 1;
    lock.unlock();
    if (auto e = queue.post(drained)) std::fprintf(stderr, "post: %s\n", e.message().c_str());
    lock.lock();
    changed.wait(lock, [&] { return drainedSeen >= want; });
  };

  const std::size_t threadsAtStart = threadCount();
  const double rssAtStart = rssMiB();
  std::printf("soak: %.0f s, %.0f changes/s, device reachable %.0f s / refusing %.0f s in turn\n",
              seconds, rate, period, period);
  std::printf("threads at start: %zu, RSS at start: %.2f MiB\n", threadsAtStart, rssAtStart);

  std::mt19937 random(20261216);
  std::u32string text;
  std::uint64_t posted = 0;
  bool up = true;
  const auto start = Clock::now();
  const auto step = std::chrono::duration<double>(1.0 / rate);
  for (std::uint64_t i = 0;; ++i) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(step * i);
    const double elapsed = std::chrono::duration<double>(due - start).count();
    if (elapsed >= seconds) break;
    std::this_thread::sleep_until(due);
    const bool wantUp = static_cast<long>(elapsed / period) % 2 == 0;
    if (wantUp != up) {
      setReachable(wantUp);
      up = wantUp;
      std::printf("%6.1f s: device %s (RSS %.2f MiB, threads %zu)\n", elapsed,
                  up ? "reachable" : "refusing", rssMiB(), threadCount());
      std::fflush(stdout);
    }
    edit(text, random);
    (void)queue.post(message("saveIP", address, ""));
    (void)queue.post(message("realtime", address, utf8Of(text)));
    posted += 2;
    notePeak();
  }
  drain();
  const double rssAfterTyping = rssMiB();

  // The phone is back: one more change must leave it with the page's text.
  setReachable(true);
  text += U"。";
  (void)queue.post(message("realtime", address, utf8Of(text)));
  drain();
  const double rssAtEnd = rssMiB();
  const std::string pageText = utf8Of(text);
  const std::string deviceText = device.text();
  const auto entries = device.logEntries();

  std::printf("messages posted: %llu, run after merging: %llu, failures reported: %llu\n",
              static_cast<unsigned long long>(posted), static_cast<unsigned long long>(run),
              static_cast<unsigned long long>(failures));
  std::printf("requests that reached the device: %zu\n", entries.size());
  std::printf("peak threads: %zu (at start %zu)\n", peakThreads.load(), threadsAtStart);
  std::printf("RSS: start %.2f MiB, after typing %.2f MiB, end %.2f MiB, growth %.2f MiB\n",
              rssAtStart, rssAfterTyping, rssAtEnd, rssAtEnd - rssAtStart);
  std::printf("page text: %zu code points; device text equals page text: %s\n", text.size(),
              deviceText == pageText ? "yes" : "no");
  if (deviceText != pageText) {
    std::printf("  page:   %s\n  device: %s\n", pageText.c_str(), deviceText.c_str());
  }

  queue.close();
  ::close(control[1]);  // ends the relay
  ::waitpid(relay, nullptr, 0);
  return deviceText == pageText ? 0 : 2;
}
