// crowns-wire: connects to a game-server slot with the real handshake, sends the messages
// given on the command line, and prints every inbound message that the app's dispatcher
// would see, one line each: <tcp|udp> <flags> <tag> <payload as hex>. With --decode the
// payload is printed as its values by name (wire/messages.hpp), name=value each, where the
// tag's message decodes; as hex otherwise.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wire/client.hpp"
#include "wire/messages.hpp"
#include "wire/payload.hpp"
#include "wire/tag.hpp"

namespace {

using namespace crowns::wire;

struct SendSpec {
  std::uint16_t tag = 0;
  std::vector<std::string> texts;
};

// "TAG" sends an empty payload; "TAG=a,b" sends the texts a and b; "TAG=" sends one empty text.
std::optional<SendSpec> parse_send(const std::string& arg) {
  SendSpec spec;
  const auto eq = arg.find('=');
  const auto tag = parse_tag(std::string_view(arg).substr(0, eq));
  if (!tag) return std::nullopt;
  spec.tag = *tag;
  if (eq != std::string::npos) {
    std::string rest = arg.substr(eq + 1);
    std::size_t at = 0;
    for (;;) {
      const auto comma = rest.find(',', at);
      spec.texts.push_back(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  return spec;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

bool decode_payloads = false;

void print(const InboundMessage& m) {
  std::string line(to_text(m.channel));
  line += ' ';
  line += hex(std::span<const std::uint8_t>(&m.flags, 1));
  line += ' ';
  line += tag_name(m.tag);
  const auto values = decode_payloads ? describe_payload(Direction::to_client, m.tag, m.payload) : std::nullopt;
  if (values && !values->empty()) {
    line += ' ';
    line += *values;
  } else if (!m.payload.empty()) {
    line += ' ';
    line += hex(m.payload);
  }
  std::cout << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"crowns-wire: talk to a game-server slot and print what it sends"};
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> sends;
  double listen_seconds = 2.0;
  int handshake_ms = 5000;
  int configure_ms = 10000;
  app.add_option("--host", host, "server IPv4 address")->required();
  app.add_option("--port", port, "server port")->required();
  app.add_option("--send", sends, "TAG[=TEXT[,TEXT...]] to send, by name or number; repeatable, sent in order");
  app.add_option("--listen", listen_seconds, "seconds to print inbound messages before leaving")->capture_default_str();
  app.add_option("--handshake-ms", handshake_ms, "limit of each handshake read")->capture_default_str();
  app.add_option("--configure-ms", configure_ms, "limit of the wait for the configure command")->capture_default_str();
  app.add_flag("--decode", decode_payloads, "print each payload as its values by name where its tag's message decodes");
  CLI11_PARSE(app, argc, argv);

  std::vector<SendSpec> specs;
  for (const auto& s : sends) {
    auto spec = parse_send(s);
    if (!spec) {
      std::cerr << "crowns-wire: --send " << s << ": unknown tag\n";
      return 2;
    }
    specs.push_back(std::move(*spec));
  }

  ClientOptions options;
  options.handshake_timeout = std::chrono::milliseconds(handshake_ms);
  options.configure_timeout = std::chrono::milliseconds(configure_ms);
  options.log = [](std::string_view line) { std::cerr << line << '\n'; };
  Client client(options);

  const auto result = client.connect(host, port);
  if (!client.is_connected()) {
    std::cerr << "crowns-wire: connect to " << host << ":" << port << " failed: " << to_text(result.reason);
    if (!result.text.empty()) std::cerr << ": " << result.text;
    std::cerr << '\n';
    return 1;
  }
  std::cerr << "crowns-wire: connected as client " << client.client_number().value_or(0) << " (" << client.endpoints()
            << ")\n";

  for (const auto& spec : specs) {
    MessageWriter m(spec.tag);
    for (const auto& t : spec.texts) m.write_text(t);
    if (!client.send(m)) std::cerr << "crowns-wire: send " << tag_name(spec.tag) << " failed\n";
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(listen_seconds);
  while (std::chrono::steady_clock::now() < deadline && client.is_connected()) {
    client.drain(print);
    std::cout.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  client.drain(print);
  if (!client.is_connected()) std::cerr << "crowns-wire: connection ended: " << to_text(client.end_reason()) << '\n';
  client.disconnect();
  client.drain(print);
  std::cout.flush();
  return 0;
}
