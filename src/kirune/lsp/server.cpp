// The server: messages in, responses and notifications out, in order.
#include "kirune/lsp/server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "kirune/lsp/handlers.h"
#include "kirune/lsp/transport.h"

namespace kirune::lsp {
namespace {

using nlohmann::json;

// JSON-RPC and LSP error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;

constexpr std::string_view kRenderCommand = "kirune.render";

LspPosition position_of(const json& p) {
  return {p.at("line").get<std::uint32_t>(), p.at("character").get<std::uint32_t>()};
}

// Bytes the client's strings could not hold are replaced, never thrown on.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The last part of a uri's path, for a page's title.
std::string file_name(std::string_view uri) {
  const std::size_t slash = uri.rfind('/');
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

}  // namespace

Server::Server(std::function<void(std::string_view)> send, std::function<void(std::string_view)> log)
    : send_(std::move(send)), log_(std::move(log)) {}

void Server::respond(const json& id, json result) {
  send_(dump({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

void Server::respond_error(const json& id, int code, std::string_view message) {
  send_(dump({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

void Server::handle(std::string_view body, Clock::time_point now) {
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    respond_error(nullptr, kParseError, "the message is not JSON");
    return;
  }
  if (!message.is_object()) {
    respond_error(nullptr, kInvalidRequest, "a message is a JSON object");
    return;
  }
  const auto method = message.find("method");
  const auto id = message.find("id");
  const bool has_id = id != message.end() && (id->is_number_integer() || id->is_string());
  if (method == message.end() || !method->is_string()) {
    // A response to a request of ours (we send none) is dropped.
    if (id != message.end() && (message.contains("result") || message.contains("error"))) return;
    respond_error(has_id ? *id : json(nullptr), kInvalidRequest, "a request needs a method");
    return;
  }
  if (id != message.end() && !has_id) {
    respond_error(nullptr, kInvalidRequest, "a request id is a number or a string");
    return;
  }
  const std::string name = method->get<std::string>();
  const json params = message.value("params", json::object());
  try {
    if (has_id) {
      request(*id, name, params);
    } else {
      notification(name, params, now);
    }
  } catch (const json::exception& e) {
    if (has_id) respond_error(*id, kInvalidParams, std::string("invalid params: ") + e.what());
    else log_(name + ": invalid params: " + e.what());
  } catch (const std::bad_alloc&) {
    if (has_id) respond_error(*id, kInternalError, "out of memory");
    else log_(name + ": out of memory");
  } catch (const std::exception& e) {
    // No message ends the server: whatever a handler met is the request's
    // failure alone.
    if (has_id) respond_error(*id, kInternalError, e.what());
    else log_(name + ": " + e.what());
  }
}

Server::OpenDocument* Server::find(const json& params) {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  const auto it = documents_.find(uri);
  return it == documents_.end() ? nullptr : &it->second;
}

const Document* Server::parsed(OpenDocument& doc, std::string* refusal) {
  if (parsed_generation_ != doc.generation) {
    parse_ = nullptr;
    refusal_.clear();
    try {
      parse_ = &parser_.parse(doc.text.text(), kReading);
    } catch (const Error& e) {
      refusal_ = e.what();
    }
    parsed_generation_ = doc.generation;
  }
  if (parse_ == nullptr && refusal != nullptr) *refusal = refusal_;
  return parse_;
}

void Server::publish(const std::string& uri, OpenDocument& doc) {
  doc.due.reset();
  std::string refusal;
  const Document* parse = parsed(doc, &refusal);
  json params = parse != nullptr ? diagnostics(uri, doc.text, *parse, encoding_) : refusal_diagnostics(uri, refusal);
  if (doc.version.is_number_integer()) params["version"] = doc.version;
  send_(dump({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", std::move(params)}}));
}

std::optional<Clock::time_point> Server::deadline() const {
  std::optional<Clock::time_point> first;
  for (const auto& [uri, doc] : documents_) {
    if (doc.due && (!first || *doc.due < *first)) first = doc.due;
  }
  return first;
}

void Server::run_due(Clock::time_point now) {
  for (auto& [uri, doc] : documents_) {
    if (doc.due && *doc.due <= now) publish(uri, doc);
  }
}

json Server::initialize(const json& params) {
  encoding_ = Encoding::utf16;
  const json* encodings = nullptr;
  if (const auto caps = params.find("capabilities"); caps != params.end() && caps->is_object()) {
    if (const auto general = caps->find("general"); general != caps->end() && general->is_object()) {
      if (const auto e = general->find("positionEncodings"); e != general->end() && e->is_array()) encodings = &*e;
    }
  }
  if (encodings != nullptr) {
    for (const json& e : *encodings) {
      if (e == "utf-8") encoding_ = Encoding::utf8;
    }
  }
  return {{"capabilities",
           {{"positionEncoding", encoding_ == Encoding::utf8 ? "utf-8" : "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"hoverProvider", true},
            {"completionProvider", {{"triggerCharacters", json::array({"＃", "「", "＋", "／"})}}},
            {"documentSymbolProvider", true},
            {"foldingRangeProvider", true},
            {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
            {"executeCommandProvider", {{"commands", json::array({kRenderCommand})}}}}},
          {"serverInfo", {{"name", "kirune"}, {"version", std::string(version())}}}};
}

json Server::render(const json& params) {
  const json& args = params.at("arguments");
  // The document as its uri, or as {"uri": …}.
  const json& first = args.at(0);
  const std::string uri = first.is_string() ? first.get<std::string>() : first.at("uri").get<std::string>();
  const auto it = documents_.find(uri);
  if (it == documents_.end()) throw std::out_of_range("no open document " + uri);
  std::string refusal;
  const Document* parse = parsed(it->second, &refusal);
  if (parse == nullptr) throw std::out_of_range(refusal);
  PageOptions options;
  options.fallback_title = file_name(uri);
  return parse->render(options);
}

void Server::request(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) return respond_error(id, kInvalidRequest, "initialize was already received");
    initialized_ = true;
    return respond(id, initialize(params));
  }
  if (!initialized_) return respond_error(id, kServerNotInitialized, "initialize comes first");
  if (shut_down_) return respond_error(id, kInvalidRequest, "the server is shut down");
  if (method == "shutdown") {
    shut_down_ = true;
    return respond(id, nullptr);
  }
  if (method == "workspace/executeCommand") {
    if (params.at("command") != kRenderCommand) return respond_error(id, kInvalidParams, "unknown command");
    try {
      return respond(id, render(params));
    } catch (const std::out_of_range& e) {
      return respond_error(id, kInvalidParams, e.what());
    }
  }
  const bool document_request = method == "textDocument/hover" || method == "textDocument/completion" ||
                                method == "textDocument/documentSymbol" || method == "textDocument/foldingRange" ||
                                method == "textDocument/codeAction";
  if (!document_request) return respond_error(id, kMethodNotFound, "unknown method " + method);
  OpenDocument* doc = find(params);
  if (doc == nullptr) return respond_error(id, kInvalidParams, "the document is not open");
  if (method == "textDocument/completion") {
    return respond(id, completion(doc->text, position_of(params.at("position")), encoding_));
  }
  const Document* parse = parsed(*doc);
  if (parse == nullptr) {
    // A text the library refuses has no constructs to show.
    return respond(id, method == "textDocument/hover" ? json(nullptr) : json::array());
  }
  if (method == "textDocument/hover") {
    return respond(id, hover(doc->text, *parse, position_of(params.at("position")), encoding_));
  }
  if (method == "textDocument/documentSymbol") return respond(id, document_symbols(doc->text, *parse, encoding_));
  if (method == "textDocument/foldingRange") return respond(id, folding_ranges(doc->text, *parse, encoding_));
  const json& range = params.at("range");
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  return respond(id, code_actions(uri, doc->text, *parse, position_of(range.at("start")),
                                  position_of(range.at("end")), encoding_));
}

void Server::notification(const std::string& method, const json& params, Clock::time_point now) {
  if (method == "exit") {
    exited_ = true;
    return;
  }
  // Before initialize, and after shutdown, notifications are dropped.
  if (!initialized_ || shut_down_) return;
  if (method == "textDocument/didOpen") {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri").get<std::string>();
    std::string text = item.at("text").get<std::string>();
    json version = item.value("version", json(nullptr));
    OpenDocument& doc = documents_[uri];
    doc.text.replace_all(std::move(text));
    doc.version = std::move(version);
    doc.generation = next_generation_++;
    publish(uri, doc);
    return;
  }
  if (method == "textDocument/didChange") {
    OpenDocument* doc = find(params);
    if (doc == nullptr) {
      log_("didChange for a document that is not open: ignored");
      return;
    }
    // The text counts as changed before the first change is applied, so a
    // change list that fails half-way leaves no parse of the old text in use.
    doc->generation = next_generation_++;
    doc->due = now + kDebounce;
    for (const json& change : params.at("contentChanges")) {
      std::string with = change.at("text").get<std::string>();
      if (const auto range = change.find("range"); range != change.end()) {
        doc->text.replace(position_of(range->at("start")), position_of(range->at("end")), with, encoding_);
      } else {
        doc->text.replace_all(std::move(with));
      }
    }
    if (const auto v = params.at("textDocument").find("version"); v != params.at("textDocument").end()) {
      doc->version = *v;
    }
    return;
  }
  if (method == "textDocument/didClose") {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    if (documents_.erase(uri) > 0) {
      send_(dump({{"jsonrpc", "2.0"},
                  {"method", "textDocument/publishDiagnostics"},
                  {"params", {{"uri", uri}, {"diagnostics", json::array()}}}}));
    }
    return;
  }
  // initialized, $/cancelRequest (every request is answered before the
  // next is read), $/setTrace, didSave, configuration changes: nothing to do.
}

int serve(int in, int out) {
  // A client that goes away is seen as a failed write, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  bool writable = true;
  const auto write_all = [&](std::string_view body) {
    const std::string frame = framed(body);
    std::size_t done = 0;
    while (writable && done < frame.size()) {
      const ssize_t n = ::write(out, frame.data() + done, frame.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writable = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  };
  const auto log = [](std::string_view line) {
    std::fprintf(stderr, "kirune lsp: %.*s\n", static_cast<int>(line.size()), line.data());
  };
  Server server(write_all, log);
  FrameReader reader;
  std::string chunk(64 * 1024, '\0');
  while (!server.exited() && writable) {
    while (std::optional<Frame> frame = reader.next()) {
      if (!frame->problem.empty()) {
        log(frame->problem + ": skipped");
      } else {
        server.handle(frame->body);
      }
      if (server.exited()) break;
    }
    if (server.exited()) break;
    // Diagnostics that fell due while input kept coming go out now.
    if (const auto due = server.deadline(); due && *due <= Clock::now()) server.run_due(Clock::now());
    int timeout = -1;
    if (const auto due = server.deadline()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000));
    }
    pollfd p{in, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      server.run_due(Clock::now());
      continue;
    }
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // the client closed our input
    reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
  return server.exited() ? server.exit_code() : 1;
}

}  // namespace kirune::lsp
