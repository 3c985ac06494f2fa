#pragma once
// The language server: the lifecycle (initialize, shutdown, exit), the open
// texts, the dispatch of each message to its handler, and the debounced
// diagnostics. One thread: the loop reads input while it waits for the
// next diagnostics run, so a change that arrives first pushes the run back
// and the stale run never starts.
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kirune/kirune.h"
#include "kirune/lsp/text.h"

namespace kirune::lsp {

using Clock = std::chrono::steady_clock;

class Server {
 public:
  // `send` writes one message body (the caller frames it); `log` one line
  // for the log.
  Server(std::function<void(std::string_view)> send, std::function<void(std::string_view)> log);

  // One message body, as the client sent it.
  void handle(std::string_view body, Clock::time_point now = Clock::now());

  // When the next diagnostics are due, if any are waiting.
  std::optional<Clock::time_point> deadline() const;
  // Publishes the diagnostics due at `now`.
  void run_due(Clock::time_point now);

  bool exited() const noexcept { return exited_; }
  // 0 after shutdown then exit, else 1.
  int exit_code() const noexcept { return shut_down_ ? 0 : 1; }

  // How long after the last change diagnostics wait.
  static constexpr std::chrono::milliseconds kDebounce{150};

 private:
  struct OpenDocument {
    OpenText text;
    nlohmann::json version;
    std::optional<Clock::time_point> due;  // diagnostics waiting for this time
    std::uint64_t generation = 0;          // unique to this text of this document
  };

  void request(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
  void notification(const std::string& method, const nlohmann::json& params, Clock::time_point now);
  void respond(const nlohmann::json& id, nlohmann::json result);
  void respond_error(const nlohmann::json& id, int code, std::string_view message);
  void publish(const std::string& uri, OpenDocument& doc);
  // The parse of an open text, made again only when the text changed since.
  // Nothing when the library refuses the text, with the reason in `refusal`.
  const Document* parsed(OpenDocument& doc, std::string* refusal = nullptr);
  OpenDocument* find(const nlohmann::json& params);
  nlohmann::json initialize(const nlohmann::json& params);
  nlohmann::json render(const nlohmann::json& params);

  std::function<void(std::string_view)> send_;
  std::function<void(std::string_view)> log_;
  std::map<std::string, OpenDocument> documents_;
  Encoding encoding_ = Encoding::utf16;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  Parser parser_;
  // What the parser holds: the text of this generation (0: nothing).
  std::uint64_t parsed_generation_ = 0;
  const Document* parse_ = nullptr;
  std::string refusal_;
  std::uint64_t next_generation_ = 1;
};

// Serves on `in` and `out` (file descriptors) until exit or the end of the
// input; the exit code.
int serve(int in, int out);

}  // namespace kirune::lsp
