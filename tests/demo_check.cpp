// Runs the demo host (or any program) and checks what it does:
//   demo_check [--exit N] [--contains TEXT]... [--json | --timeline] -- PROGRAM ARGS...
// --exit N       the program must exit with N (default 0)
// --contains T   its output (stdout, and stderr unless --json/--timeline) must contain T
// --json         every stdout line must be one JSON object with a string "kind"
// --timeline     as --json, and every line also carries a number "t" and a string "thread",
//                and the last line is the "done" record with "ok": true
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "JsonLines.h"

namespace {

// How the program ended.
struct Run {
  bool exited = false;  // it exited by itself (no signal, no crash)
  int exitCode = 0;
  std::string output;   // stdout, with stderr unless it was kept apart
};

#if defined(_WIN32)

// One argument as the C runtime of the child parses it back (backslashes count only before a
// quote).
std::wstring Quote(const std::string& narrow) {
  int n = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
  std::wstring arg(n > 0 ? n - 1 : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, arg.data(), n);
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

bool RunProgram(char** argv, bool keepStderrApart, Run& run) {
  // The program's path as the platform writes it; the arguments as they are.
  std::string program = argv[0];
  for (char& c : program) {
    if (c == '/') c = '\\';
  }
  std::wstring commandLine = Quote(program);
  for (char** a = argv + 1; *a; ++a) commandLine += L" " + Quote(*a);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = keepStderrApart ? GetStdHandle(STD_ERROR_HANDLE) : writeEnd;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    std::fprintf(stderr, "demo_check: cannot start %s (%lu)\n", argv[0], GetLastError());
    CloseHandle(readEnd);
    return false;
  }
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) run.output.append(buf, n);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // An unhandled exception ends a process with its NTSTATUS (0xC0000005, ...).
  run.exited = (code & 0xC0000000u) != 0xC0000000u;
  run.exitCode = static_cast<int>(code);
  // Text written by the C runtime ends its lines with CRLF; the checks read LF lines.
  std::string lf;
  lf.reserve(run.output.size());
  for (std::size_t i = 0; i < run.output.size(); ++i) {
    if (run.output[i] == '\r' && i + 1 < run.output.size() && run.output[i + 1] == '\n') continue;
    lf += run.output[i];
  }
  run.output.swap(lf);
  return true;
}

#else

bool RunProgram(char** argv, bool keepStderrApart, Run& run) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], 1);
    if (!keepStderrApart) dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execv(argv[0], argv);
    std::perror("demo_check: exec");
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : 0;
  return true;
}

#endif

}  // namespace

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

  Run run;
  if (!RunProgram(argv + i, json, run)) return 2;
  const std::string& output = run.output;

  int failures = 0;
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "demo_check: %s\n", why.c_str());
    ++failures;
  };
  if (!run.exited) {
    fail("the program did not exit normally");
  } else if (run.exitCode != expectedExit) {
    fail("exit code " + std::to_string(run.exitCode) + ", expected " +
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
