#pragma once
// Reading files back, and running the kirune command, for the tests.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kirune::test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs `cli ARGS` in `cwd` with `stdin_text` on standard input, and gives
// its exit status, standard output and standard error.
inline Outcome run_command(const std::string& cli, const std::string& args, const std::string& stdin_text = "",
                           const std::string& cwd = ".") {
  const auto dir = std::filesystem::temp_directory_path() / ("kirune_command_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "in", std::ios::binary) << stdin_text;
  const std::string cmd = "cd " + cwd + " && " + cli + " " + args + " <" + (dir / "in").string() + " >" +
                          (dir / "out").string() + " 2>" + (dir / "err").string();
  const int raw = std::system(cmd.c_str());
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace kirune::test
