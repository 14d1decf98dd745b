// morvi-demo-backend: a backend for trying Morvi on this machine, on 127.0.0.1 with a
// certificate of its own. Once it listens it prints the settings that point the application
// at it, one NAME=value line each:
//   MORVI_SERVER_URL=https://127.0.0.1:<port>/
//   MORVI_CA_BUNDLE=<cert-dir>/cert.pem
//   MORVI_IP_ECHO_URL=https://127.0.0.1:<port>/
//   MORVI_UPDATE_URL=https://127.0.0.1:<port>/version
// and serves until SIGINT or SIGTERM. The hierarchy key and salt are the application's
// settings (MORVI_HIERARCHY_KEY, MORVI_CIPHER_SALT).

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "backend.h"
#include "platform/config.h"
#include "support/loopback_https.h"

namespace {

const char* const kUsage =
    "usage: morvi-demo-backend --cert-dir DIR [--port N] [--log FILE] [--version X.Y.Z]\n"
    "                          [--delay SECONDS] [--fail-skills]\n"
    "  --cert-dir DIR   where cert.pem and key.pem are made (and the slide deck on its way)\n"
    "  --port N         the port on 127.0.0.1; 0 or none: a free one\n"
    "  --log FILE       append one JSON line per request: method, route, body\n"
    "  --version X.Y.Z  the version the updater is told (default: 0.0.0, what a run from\n"
    "                   the build shows, so that no update is offered)\n"
    "  --delay SECONDS  run_skills replies wait this long (default 0)\n"
    "  --fail-skills    get_skills and run_skills answer 500; the IP echo and the version\n"
    "                   still answer\n";

// What parse() makes of the command line. An empty cert_dir means the flag was not given, and
// parse() never returns it so; port 0 is handed on to the server as it is.
struct Flags {
  std::string cert_dir;
  int port = 0;
  morvi::demo::Options options;
};

// Ends the process with status 2, so parse() can use a value right after its check with no else
// branch.
[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "morvi-demo-backend: " << problem << "\n" << kUsage;
  std::exit(2);
}

// The whole text read as a number, or none.
std::optional<double> number(const std::string& text) {
  size_t used = 0;
  try {
    const double value = std::stod(text, &used);
    // stod stops at the first character it can't use: "80x" gives 80 with used at 2 of 3, so it is
    // refused. Empty text and numbers too large for a double make stod throw, which also ends as
    // none.
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Flags parse(int argc, char** argv) {
  Flags flags;
  flags.options.version = "0.0.0";
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (flag == "--fail-skills") {
      flags.options.fail_skills = true;
      continue;
    }
    // Flags that take no value must be handled above this line, since everything from here on
    // consumes the next argument. The name has not been checked yet, hence the message that covers
    // both cases.
    if (i + 1 == argc) usage("unknown flag or a flag without its value: " + flag);
    const std::string value = argv[++i];
    if (flag == "--cert-dir") {
      flags.cert_dir = value;
    } else if (flag == "--port") {
      const std::optional<double> port = number(value);
      // The range is tested before the cast, because casting a double that int can't hold is
      // undefined. A NaN fails both comparisons and so is refused by the negated form; 80.5 passes
      // the range but differs from its cast, 80.
      if (!port || !(*port >= 0 && *port <= 65535) || *port != static_cast<int>(*port)) {
        usage("--port takes a whole number from 0 to 65535");
      }
      flags.port = static_cast<int>(*port);
    } else if (flag == "--log") {
      flags.options.log_file = value;
    } else if (flag == "--version") {
      if (value.empty()) usage("--version takes a version text");
      flags.options.version = value;
    } else if (flag == "--delay") {
      const std::optional<double> delay = number(value);
      // Written as a negated range so that "nan", which stod accepts, is refused too.
      if (!delay || !(*delay >= 0 && *delay <= 3600)) {
        usage("--delay takes seconds from 0 to 3600");
      }
      flags.options.delay_seconds = *delay;
    } else {
      usage("unknown flag: " + flag);
    }
  }
  if (flags.cert_dir.empty()) usage("--cert-dir is needed");
  flags.options.scratch_folder = flags.cert_dir;
  return flags;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags = parse(argc, argv);
  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // A write to a connection the client has closed then fails with an error code instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    const morvi::config::Settings& settings = morvi::config::get();
    flags.options.hierarchy_key = settings.hierarchy_key;
    flags.options.cipher_salt = settings.cipher_salt;
    // Declared before the server, whose handler holds a reference to it: locals are destroyed in
    // reverse order, so the server goes first.
    morvi::demo::Backend backend(flags.options);
    morvi::test::LoopbackHttpsServer server(
        flags.cert_dir, [&backend](const auto& request) { return backend.handle(request); },
        flags.port);
    // Printed once the server exists, since its url() is needed here. std::endl flushes, so a
    // script reading through a pipe gets the lines while the process waits below.
    std::cout << "MORVI_SERVER_URL=" << server.url() << "\n"
              << "MORVI_CA_BUNDLE=" << server.certificate_file() << "\n"
              << "MORVI_IP_ECHO_URL=" << server.url() << "\n"
              << "MORVI_UPDATE_URL=" << server.url() << "version" << std::endl;
    int received = 0;
    sigwait(&stop, &received);
  } catch (const std::exception& e) {
    // Status 1 marks a failure in the settings, the backend or the server, apart from the 2 of a
    // wrong command line.
    std::cerr << "morvi-demo-backend: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
