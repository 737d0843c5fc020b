// Runs the demo host (or any program) and checks what it does:
//   demo_check [--exit N] [--contains TEXT]... [--json | --timeline] -- PROGRAM ARGS...
// --exit N       the program must exit with N (default 0)
// --contains T   its output (stdout, and stderr unless --json/--timeline) must contain T
// --json         every stdout line must be one JSON object with a string "kind"
// --timeline     as --json, and every line also carries a number "t" and a string "thread",
//                and the last line is the "done" record with "ok": true
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JsonLines.h"

int main(int argc, char** argv) {
  int expectedExit = 0;
  bool json = false, timeline = false;
  std::vector<std::string> contains;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    } else if (a == "--exit" && i + 1 < argc) {
      expectedExit = std::atoi(argv[++i]);
    } else if (a == "--contains" && i + 1 < argc) {
      contains.push_back(argv[++i]);
    } else if (a == "--json") {
      json = true;
    } else if (a == "--timeline") {
      json = timeline = true;
    } else {
      std::fprintf(stderr, "demo_check: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "demo_check: no program given\n");
    return 2;
  }

  int fds[2];
  if (pipe(fds) != 0) return 2;
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    dup2(fds[1], 1);
    if (!json) dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execv(argv[i], argv + i);
    std::perror("demo_check: exec");
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  int failures = 0;
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "demo_check: %s\n", why.c_str());
    ++failures;
  };
  if (!WIFEXITED(status)) {
    fail("the program did not exit normally");
  } else if (WEXITSTATUS(status) != expectedExit) {
    fail("exit code " + std::to_string(WEXITSTATUS(status)) + ", expected " +
         std::to_string(expectedExit));
  }
  for (const auto& text : contains) {
    if (output.find(text) == std::string::npos) fail("output lacks \"" + text + "\"");
  }
  if (json) {
    std::size_t lineNo = 0, start = 0;
    jsonlines::Record last;
    while (start < output.size()) {
      std::size_t end = output.find('\n', start);
      if (end == std::string::npos) {
        fail("the output does not end with a newline");
        end = output.size();
      }
      std::string line = output.substr(start, end - start);
      start = end + 1;
      ++lineNo;
      jsonlines::Record record;
      std::string error;
      jsonlines::Reader reader(line);
      if (!reader.ReadObjectLine(record, error)) {
        fail("line " + std::to_string(lineNo) + ": " + error + ": " + line);
        continue;
      }
      bool ok = record.kinds.count("kind") && record.kinds["kind"] == 's';
      if (timeline) {
        ok = ok && record.kinds.count("t") && record.kinds["t"] == 'n' &&
             record.kinds.count("thread") && record.kinds["thread"] == 's';
      }
      if (!ok) fail("line " + std::to_string(lineNo) + " lacks its common fields: " + line);
      last = record;
    }
    if (lineNo == 0) fail("no output");
    if (timeline && (last.strings["kind"] != "done" || last.strings["ok"] != "true")) {
      fail("the last line is not a successful \"done\" record");
    }
  }
  if (failures) {
    std::fprintf(stderr, "--- output of the program ---\n%s", output.c_str());
    return 1;
  }
  return 0;
}
