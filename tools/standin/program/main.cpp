// brivane-standin: the loopback stand-in of the product's services, for local runs.
//
//   brivane-standin [--ca-file PATH] [--access-lifetime SECONDS] [--code CODE ACCOUNT VERIFIER]...
//
// Prints the services' base URLs (the companion service shares the main backend's), writes
// the test certificate authority to PATH (so that a development build can be told to trust
// it), and serves until interrupted. Access tokens
// are refused once their "exp" has passed. Each readings message that a companion link
// receives is printed as one line: its arrival (ms since 1970), link, computer and size.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/standin/standin.h"

namespace {

int usage() {
  fmt::print(stderr,
             "usage: brivane-standin [--ca-file PATH] [--access-lifetime SECONDS] [--code CODE ACCOUNT VERIFIER]...\n");
  return 2;
}

struct Code {
  std::string code, account, verifier;
};

}  // namespace

int main(int argc, char** argv) {
  std::string ca_file;
  long lifetime = 3600;
  std::vector<Code> codes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ca-file" && i + 1 < argc) {
      ca_file = argv[++i];
    } else if (arg == "--access-lifetime" && i + 1 < argc) {
      char* end = nullptr;
      lifetime = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || lifetime <= 0) return usage();
    } else if (arg == "--code" && i + 3 < argc) {
      codes.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
      i += 3;
    } else {
      return usage();
    }
  }

  brivane_standin::StandIn::Options options;
  options.mothership.access_lifetime = std::chrono::seconds(lifetime);
  options.mothership.enforce_expiry = true;
  brivane_standin::StandIn standin(options);
  for (const auto& code : codes) standin.mothership().add_sign_in_code(code.code, code.account, code.verifier);

  if (!ca_file.empty()) {
    std::ofstream out(ca_file, std::ios::binary | std::ios::trunc);
    out << standin.ca_pem();
    if (!out) {
      fmt::print(stderr, "brivane-standin: cannot write {}\n", ca_file);
      return 1;
    }
  }
  fmt::print("mothership {}\nelsewhere {}\ncompanion {}\n", standin.url(brivane_standin::Service::Mothership),
             standin.url(brivane_standin::Service::Elsewhere), standin.url(brivane_standin::Service::Mothership));
  std::fflush(stdout);
  // One line per readings message that a link receives.
  standin.companion().links().add_observer([](const brivane_standin::LinkMessage& message) {
    if (message.type != "readings") return;
    fmt::print("{} link {} computer {}: readings, {} bytes\n", message.arrived_unix_ms, message.link,
               message.computer_id, message.data.size());
    std::fflush(stdout);
  });

  boost::asio::io_context io;
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}
