// The language server's transport and dispatch: random bytes are framed
// input after a session's start (initialize, a text opened). Every message
// the server writes is a JSON-RPC object, every request it reads gets one
// answer, and it still answers after whatever came before.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kirune/lsp/server.h"
#include "kirune/lsp/transport.h"

namespace {

using nlohmann::json;

void check_message(std::string_view body) {
  const json m = json::parse(body, nullptr, false);
  if (m.is_discarded() || !m.is_object() || m.value("jsonrpc", "") != "2.0") std::abort();
  if (m.contains("id") == m.contains("method")) std::abort();  // a response or a notification
}

std::string message(const json& m) { return m.dump(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  // The first byte picks the encoding and how the bytes are cut into reads.
  const bool utf8 = (data[0] & 1) != 0;
  const std::size_t chunk = 1 + (data[0] >> 1);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::size_t answers = 0;
  kirune::lsp::Server server(
      [&](std::string_view body) {
        check_message(body);
        ++answers;
      },
      [](std::string_view) {});
  auto now = kirune::lsp::Clock::time_point{};
  const json caps = utf8 ? json{{"general", {{"positionEncodings", {"utf-8"}}}}} : json::object();
  server.handle(message({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", caps}}}}), now);
  server.handle(message({{"jsonrpc", "2.0"},
                         {"method", "textDocument/didOpen"},
                         {"params",
                          {{"textDocument",
                            {{"uri", "file:///f.txt"},
                             {"version", 1},
                             {"text", "｜𠀋《ルビ》［＃「𠀋」に傍点］\r\n※［＃「木＋怱」、第3水準1-85-87］［＃ここから２字下げ］\n「"}}}}}}),
                now);

  kirune::lsp::FrameReader reader(256, 1 << 20);
  while (!rest.empty() && !server.exited()) {
    const std::size_t n = std::min(chunk, rest.size());
    reader.feed(rest.substr(0, n));
    rest.remove_prefix(n);
    while (auto frame = reader.next()) {
      if (frame->problem.empty()) server.handle(frame->body, now);
      if (server.exited()) break;
    }
    now += std::chrono::milliseconds(40);
    if (const auto due = server.deadline(); due && *due <= now) server.run_due(now);
  }
  if (server.exited()) return 0;
  // Still serving: a request gets its answer.
  const std::size_t before = answers;
  server.handle(message({{"jsonrpc", "2.0"}, {"id", "last"}, {"method", "textDocument/documentSymbol"},
                         {"params", {{"textDocument", {{"uri", "file:///f.txt"}}}}}}),
                now);
  if (answers != before + 1) std::abort();
  return 0;
}
