// A stand-in for PresentMon in tests: it plays the scenario in the file beside it
// ("<program>.scenario") and appends its command line to "<program>.args", one line per start.
// Scenario lines:
//   out TEXT       TEXT and a line feed on the standard output ("\r" in TEXT is a carriage return)
//   raw TEXT       TEXT alone on the standard output
//   err TEXT       TEXT and a line feed on the error output
//   pause MS       sleep MS milliseconds
//   wait-for FILE  go on once FILE exists (relative to the scenario's folder)
//   hang           stay until killed
//   exit CODE      end with CODE
// The end of the scenario ends the program with 0. A start with "--terminate_existing_session"
// only records its command line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string unescape(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
      out.push_back('\r');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path self = argv[0];
  {
    std::ofstream args(self.string() + ".args", std::ios::app);
    for (int i = 1; i < argc; ++i) args << (i > 1 ? " " : "") << argv[i];
    args << "\n";
  }
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--terminate_existing_session") return 0;
  }

  std::ifstream scenario(self.string() + ".scenario");
  for (std::string line; std::getline(scenario, line);) {
    const auto space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : unescape(line.substr(space + 1));
    if (word == "out") {
      put(stdout, rest + "\n");
    } else if (word == "raw") {
      put(stdout, rest);
    } else if (word == "err") {
      put(stderr, rest + "\n");
    } else if (word == "pause") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
    } else if (word == "wait-for") {
      const auto file = self.parent_path() / rest;
      while (!std::filesystem::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (word == "hang") {
      for (;;) ::pause();
    } else if (word == "exit") {
      return std::stoi(rest);
    }
  }
  return 0;
}
