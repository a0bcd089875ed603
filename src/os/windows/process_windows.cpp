// Child processes on Windows: CreateProcessW without a console window, the
// child in a job object so that kill() ends everything it started, output
// through anonymous pipes handed over by an explicit handle list. That job
// is nested in the program's own job, which kills everything in it when its
// last handle closes: the program's, when it ends or crashes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stop_token>

#include "os/process.h"
#include "host/windows/wide_text.h"

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;

struct Process::Impl {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  DWORD pid = 0;
  std::unique_ptr<OutputStream> out;
  std::unique_ptr<OutputStream> err;

  mutable std::mutex statusMu;  // guards status
  std::optional<ExitStatus> status;

  ~Impl() {
    if (process) CloseHandle(process);
    if (job) CloseHandle(job);
  }
};

namespace {

struct OwnedHandle {
  HANDLE h = nullptr;
  ~OwnedHandle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  HANDLE release() { return std::exchange(h, nullptr); }
};

// Quotes one argument so that the child's C runtime splits it back exactly.
std::wstring quoteArg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  for (auto it = a.begin();; ++it) {
    std::size_t slashes = 0;
    while (it != a.end() && *it == L'\\') {
      ++it;
      ++slashes;
    }
    if (it == a.end()) {
      q.append(slashes * 2, L'\\');
      break;
    }
    if (*it == L'"') q.append(slashes * 2 + 1, L'\\');
    else q.append(slashes, L'\\');
    q.push_back(*it);
  }
  q.push_back(L'"');
  return q;
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return env;
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) env.push_back(fromWide(p));
  FreeEnvironmentStringsW(block);
  return env;
}

std::wstring environmentBlock(const std::vector<std::string>& env) {
  std::wstring block;
  for (const auto& e : env) {
    block += toWide(e);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// `large`: the buffer a paced reader needs (a size the system takes as a hint).
Status makePipe(OwnedHandle& read, OwnedHandle& write, bool large) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const DWORD size = large ? static_cast<DWORD>(kPacedPipeBytes) : 0;
  if (!CreatePipe(&read.h, &write.h, &sa, size)) return fail("CreatePipe: " + lastErrorText());
  // Only the write end goes to the child.
  SetHandleInformation(read.h, HANDLE_FLAG_INHERIT, 0);
  return ok();
}

// The job every bound child is in; its handle is never closed by hand, so
// it closes, and its processes are killed, when the program ends.
HANDLE programJob() {
  static HANDLE job = [] {
    HANDLE h = CreateJobObjectW(nullptr, nullptr);
    if (!h) return HANDLE(nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(h);
      return HANDLE(nullptr);
    }
    return h;
  }();
  return job;
}

HANDLE openNul(bool forWrite) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", forWrite ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     OPEN_EXISTING, 0, nullptr);
}

}  // namespace

Result<std::shared_ptr<Process>> Process::start(const ProcessSpec& spec) {
  if (spec.program.empty()) return fail("start: no program given");
  OwnedHandle outRead, outWrite, errRead, errWrite, nulIn, nulOut;
  nulIn.h = openNul(false);
  HANDLE stdOut = nullptr, stdErr = nullptr;
  const bool paced = spec.outputPace.count() > 0;
  switch (spec.output) {
    case Output::Separate:
      OZ_CHECK(makePipe(outRead, outWrite, paced));
      OZ_CHECK(makePipe(errRead, errWrite, paced));
      stdOut = outWrite.h;
      stdErr = errWrite.h;
      break;
    case Output::Combined:
      OZ_CHECK(makePipe(outRead, outWrite, paced));
      stdOut = stdErr = outWrite.h;
      break;
    case Output::Discard:
      nulOut.h = openNul(true);
      stdOut = stdErr = nulOut.h;
      break;
    case Output::Inherit:
      stdOut = GetStdHandle(STD_OUTPUT_HANDLE);
      stdErr = GetStdHandle(STD_ERROR_HANDLE);
      break;
  }

  // Hand the child exactly these handles, not every inheritable handle that
  // another thread happens to hold open at this moment.
  std::vector<HANDLE> inherit{nulIn.h};
  for (HANDLE h : {stdOut, stdErr})
    if (h && h != INVALID_HANDLE_VALUE && std::find(inherit.begin(), inherit.end(), h) == inherit.end())
      inherit.push_back(h);
  if (spec.output == Output::Inherit) {
    for (HANDLE h : {stdOut, stdErr}) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }

  SIZE_T attrSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<char> attrBuf(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize))
    return fail("InitializeProcThreadAttributeList: " + lastErrorText());
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { DeleteProcThreadAttributeList(a); }
  } attrGuard{attrs};
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                            inherit.size() * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nulIn.h;
  si.StartupInfo.hStdOutput = stdOut;
  si.StartupInfo.hStdError = stdErr;
  si.lpAttributeList = attrs;

  std::wstring program = toWide(spec.program);
  std::wstring cmdline = quoteArg(program);
  for (const auto& a : spec.args) cmdline += L" " + quoteArg(toWide(a));
  std::wstring env = environmentBlock(mergeEnvironment(currentEnvironment(), spec.extraEnv, true));
  std::wstring dir = spec.workDir.empty() ? std::wstring() : spec.workDir.wstring();

  // A bare name is searched on PATH by CreateProcessW when the application
  // name is left out and the name is the first word of the command line.
  bool bare = spec.program.find_first_of("\\/") == std::string::npos;
  OwnedHandle job;
  job.h = CreateJobObjectW(nullptr, nullptr);
  if (!job.h) return fail("CreateJobObject: " + lastErrorText());

  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                CREATE_NEW_PROCESS_GROUP;
  if (!CreateProcessW(bare ? nullptr : program.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags, env.data(),
                      dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi)) {
    return failf("fork/exec {}: {}", spec.program, lastErrorText());
  }
  // In the jobs before its first instruction runs, so every child it starts
  // is in them too. The program's job first: the child's own (still empty)
  // job then nests inside it.
  // Where nesting is refused (a host job that forbids it), the child still
  // runs; only the clean-up after a crash is lost.
  if (!spec.outlivesProgram) {
    if (HANDLE life = programJob()) (void)AssignProcessToJobObject(life, pi.hProcess);
  }
  if (!AssignProcessToJobObject(job.h, pi.hProcess)) {
    std::string why = lastErrorText();
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return fail("AssignProcessToJobObject: " + why);
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  auto impl = std::make_unique<Impl>();
  impl->process = pi.hProcess;
  impl->pid = pi.dwProcessId;
  impl->job = job.release();
  if (outRead.h)
    impl->out = std::make_unique<OutputStream>(reinterpret_cast<NativeHandle>(outRead.release()), spec.outputPace);
  if (errRead.h)
    impl->err = std::make_unique<OutputStream>(reinterpret_cast<NativeHandle>(errRead.release()), spec.outputPace);
  return std::make_shared<Process>(std::move(impl));
}

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::~Process() = default;

int Process::pid() const { return static_cast<int>(impl_->pid); }
OutputStream* Process::out() { return impl_->out.get(); }
OutputStream* Process::err() { return impl_->err.get(); }

std::optional<ExitStatus> Process::exitStatus() const {
  std::lock_guard lock(impl_->statusMu);
  return impl_->status;
}

Result<ExitStatus> Process::wait(const Cancel& cancel) {
  HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  if (stopEvent && cancel.token().stop_possible())
    onStop.emplace(cancel.token(), std::function<void()>([stopEvent] { SetEvent(stopEvent); }));
  bool ended = false;
  while (!cancel.done()) {
    auto left = cancel.remaining(std::chrono::hours(1));
    DWORD ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    HANDLE handles[2] = {impl_->process, stopEvent};
    DWORD r = WaitForMultipleObjects(stopEvent ? 2 : 1, handles, FALSE, ms);
    if (r == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (r == WAIT_FAILED) break;
  }
  onStop.reset();
  if (stopEvent) CloseHandle(stopEvent);
  if (!ended) {
    (void)kill();
    WaitForSingleObject(impl_->process, INFINITE);
  }
  std::lock_guard lock(impl_->statusMu);
  if (!impl_->status) {
    DWORD code = 0;
    GetExitCodeProcess(impl_->process, &code);
    ExitStatus s;
    s.code = static_cast<int>(code);
    impl_->status = s;
  }
  if (!ended) {
    if (auto why = cancel.check(); !why) return std::unexpected(why.error());
  }
  return *impl_->status;
}

Status Process::kill() {
  DWORD code = 0;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  bool anyLeft = QueryInformationJobObject(impl_->job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                           nullptr) &&
                 info.ActiveProcesses > 0;
  if (!anyLeft && GetExitCodeProcess(impl_->process, &code) && code != STILL_ACTIVE)
    return fail("process already finished");
  if (!TerminateJobObject(impl_->job, 1)) return fail("TerminateJobObject: " + lastErrorText());
  return ok();
}

std::string ExitStatus::describe() const { return fmt::format("exit status {}", code); }

}  // namespace ozmir::os
