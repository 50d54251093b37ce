// The process layer on Windows: CreateProcess with the words quoted as the
// child's C runtime reads them, a job object per child that ends everything
// the child started when the job is closed or terminated, an anonymous pipe
// for the child's input and a named pipe read with overlapped I/O for its
// output, so that a read waits on an event against its deadline.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "manager/process.h"

namespace manager {

// The system writes into overlapped and buffer for as long as a read is in flight, so both must
// stay at one address until it completes. That is why this lives on the heap behind read_, and why
// pending records whether the system still owns it.
struct Process::PendingRead {
    OVERLAPPED overlapped{};
    char buffer[4096];
    bool pending = false;
};

namespace {

// Converts UTF-8 in two calls, the first only to learn the length. Passing the byte count keeps a
// terminator out of the result. The empty string returns early because MultiByteToWideChar treats
// a length of zero as an error.
std::wstring Wide(const std::string& s) {
    if (s.empty()) return L"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string WhyNot(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
            return "not found";
        case ERROR_ACCESS_DENIED:
            return "permission denied";
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return "not an executable";
        default: {
            char text[256] = {};
            // IGNORE_INSERTS is needed because no arguments are supplied for placeholders in the
            // system's message. The text usually ends in a full stop and a line break, which the
            // loop below strips so that it can end a longer sentence.
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
            std::string s = text;
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.'))
                s.pop_back();
            return s.empty() ? "error " + std::to_string(error) : s;
        }
    }
}

// Takes pointers to the handles so that each can be nulled once closed. A second call on the same
// variables then does nothing, which lets failure paths list handles that were not opened yet.
void CloseAll(std::initializer_list<HANDLE*> handles) {
    for (HANDLE* h : handles) {
        if (*h && *h != INVALID_HANDLE_VALUE) CloseHandle(*h);
        *h = nullptr;
    }
}

// The program's file: argv[0] as named, else found beside the manager, in
// its working folder or on PATH (with .exe added when it has no extension),
// as CreateProcess itself would look.
std::string ProgramFile(const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path name = program;
    const std::vector<fs::path> names = name.has_extension()
                                            ? std::vector<fs::path>{name}
                                            : std::vector<fs::path>{name, name.string() + ".exe"};
    // A name with a folder or drive in it is tried only as written, relative to the working
    // folder, and is not searched for elsewhere. "bin/brain" tries bin/brain, then bin/brain.exe.
    if (program.find_first_of("/\\:") != std::string::npos) {
        for (const fs::path& n : names)
            if (fs::is_regular_file(n, ec)) return fs::absolute(n, ec).string();
        return "";
    }
    // The order decides which of several files with the same name runs: the manager's own folder
    // wins over the working folder, and that over the folder ProgramFolder gives. Within a folder
    // the bare name goes before the one with .exe.
    std::vector<fs::path> dirs;
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH)) dirs.push_back(fs::path(self).parent_path());
    dirs.push_back(fs::current_path(ec));
    const std::string folder = ProgramFolder(program);
    if (!folder.empty()) dirs.push_back(folder);
    for (const fs::path& dir : dirs)
        for (const fs::path& n : names)
            if (fs::is_regular_file(dir / n, ec)) return fs::absolute(dir / n, ec).string();
    return "";
}

}  // namespace

std::atomic<bool> UseCloseRange{true};

// Kill must come first: through ClosePipes it cancels a read in flight and waits for it, and only
// then may the buffer that read writes into be freed.
Process::~Process() {
    Kill();
    delete read_;
}

std::string Process::Start(const std::vector<std::string>& argv, bool withErrors) {
    if (argv.empty()) return "empty brain command";
    if (started_) return "already started";
    const std::string file = ProgramFile(argv[0]);
    if (file.empty()) return "cannot run " + argv[0] + ": not found";

    // The child's ends are inheritable; only they are handed to it (the
    // handle list below), so another brain's pipes, started at the same
    // moment by another thread, never go along.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr,
           errWrite = nullptr;
    // Process id plus a counter gives each pipe its own name, also when several threads call Start
    // at once. FILE_FLAG_FIRST_PIPE_INSTANCE below makes creation fail, instead of joining an
    // existing pipe, if the name is taken after all.
    static std::atomic<unsigned> serial{0};
    const std::wstring pipeName = L"\\\\.\\pipe\\tarvo-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(serial++);
    auto fail = [&](const std::string& what) {
        // The message is built before CloseAll, since closing handles can replace the thread's
        // last error.
        const std::string error = what + ": " + WhyNot(GetLastError());
        CloseAll({&inRead, &inWrite, &outRead, &outWrite, &errWrite});
        return error;
    };
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return fail("pipe");
    // CreatePipe made both ends inheritable. The manager's end is taken back, because a copy of
    // the write end in some child would keep the input open after CloseInput, and the reader would
    // see no end of input.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    // An anonymous pipe cannot do overlapped reads, hence the named one. It gets no security
    // attributes, so the manager's end is not inheritable, while the child's end opened next is.
    outRead = CreateNamedPipeW(
        pipeName.c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
    if (outRead == INVALID_HANDLE_VALUE) return fail("pipe");
    outWrite = CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (outWrite == INVALID_HANDLE_VALUE) return fail("pipe");
    // The manager's standard error, as a POSIX child inherits it (or its own
    // output); the null device when there is none.
    HANDLE err = withErrors ? outWrite : GetStdHandle(STD_ERROR_HANDLE);
    if (!err || err == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &errWrite, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        errWrite = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

    HANDLE handles[3] = {inRead, outWrite, errWrite};
    const DWORD handleCount = errWrite && errWrite != INVALID_HANDLE_VALUE ? 3 : 2;
    SIZE_T size = 0;
    // This first call is expected to fail; it only reports how many bytes the attribute list
    // needs. The list then keeps a pointer to handles rather than a copy, so that array must
    // outlive CreateProcessW.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeBytes(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   handleCount * sizeof(HANDLE), nullptr, nullptr))
        return fail("attributes");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = handleCount == 3 ? errWrite : nullptr;
    startup.lpAttributeList = attributes;

    std::string line;
    for (const std::string& word : argv) {
        if (!line.empty()) line += ' ';
        line += QuoteWindowsArgument(word);
    }
    // CreateProcessW may write into the command line it is given, so it needs a modifiable buffer
    // of its own and not a constant string.
    std::wstring commandLine = Wide(line);
    const std::wstring application = Wide(file);
    const std::wstring folder = std::filesystem::path(application).parent_path().wstring();
    PROCESS_INFORMATION info{};
    // Suspended until it is in its job, so that nothing it starts escapes.
    const BOOL created = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                                        TRUE, CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, folder.c_str(), &startup.StartupInfo, &info);
    // Saved at once, because the cleanup that follows can overwrite the last error before it is
    // reported.
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    // The manager must drop its copies of the child's ends whether or not the child started. If
    // outWrite stayed open here, the pipe would still have a writer after the child's exit and
    // Fill would not see it break.
    CloseAll({&inRead, &outWrite, &errWrite});
    if (!created) {
        CloseAll({&inWrite, &outRead});
        return "cannot run " + argv[0] + ": " + WhyNot(createError);
    }
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, info.hProcess)) {
        // The child is still suspended and has run nothing, so it can simply be terminated. The
        // members are untouched at this point, so started_ stays false and the handles have to be
        // closed here.
        const DWORD error = GetLastError();
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        if (job) CloseHandle(job);
        CloseAll({&inWrite, &outRead});
        return "job object: " + WhyNot(error);
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    process_ = info.hProcess;
    job_ = job;
    pid_ = static_cast<long>(info.dwProcessId);
    toChild_ = inWrite;
    fromChild_ = outRead;
    // Manual reset: the event stays signalled after a wait until Fill resets it for the next read.
    readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!read_) read_ = new PendingRead;
    started_ = true;
    return "";
}

// Blocks until every byte is written or the pipe fails. WriteFile counts in a DWORD, so long input
// goes in pieces of at most 65536 bytes: 100000 bytes take a request of 65536 and one of 34464.
// False may come after part of the bytes have gone out.
bool Process::SendRaw(const std::string& bytes) {
    if (!toChild_) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 16));
        if (!WriteFile(toChild_, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

void Process::CloseInput() {
    if (toChild_) CloseHandle(toChild_);
    toChild_ = nullptr;
}

// Returns false once the output has ended, and true otherwise, even when nothing arrived in time.
// At most one read is outstanding: a call that times out leaves it pending, and the next call
// waits on that same read, so no output is lost between calls.
bool Process::Fill(int waitMs) {
    if (closed_ || !fromChild_) return false;
    PendingRead& r = *read_;
    if (!r.pending) {
        r.overlapped = OVERLAPPED{};
        r.overlapped.hEvent = readEvent_;
        ResetEvent(readEvent_);
        // Done at once or pending, the count comes from GetOverlappedResult
        // (ReadFile's own is unreliable on an overlapped handle).
        if (ReadFile(fromChild_, r.buffer, sizeof r.buffer, nullptr, &r.overlapped)) {
            DWORD n = 0;
            if (!GetOverlappedResult(fromChild_, &r.overlapped, &n, FALSE) || n == 0)
                closed_ = true;
            Keep(r.buffer, n);
            return !closed_;
        }
        if (GetLastError() != ERROR_IO_PENDING) {
            closed_ = true;  // ERROR_BROKEN_PIPE: the child's end is closed
            return false;
        }
        r.pending = true;
    }
    // A negative wait is raised to 0; cast to DWORD, -1 would be INFINITE.
    if (WaitForSingleObject(readEvent_, static_cast<DWORD>(std::max(waitMs, 0))) != WAIT_OBJECT_0)
        return true;
    DWORD n = 0;
    r.pending = false;
    if (!GetOverlappedResult(fromChild_, &r.overlapped, &n, FALSE) || n == 0) {
        closed_ = true;
        return false;
    }
    Keep(r.buffer, n);
    return true;
}

void Process::Reap() {
    // Everything in the job goes, the child and what it started.
    TerminateJobObject(job_, 1);
    // TerminateJobObject does not wait for the processes to be gone, and the exit code is final
    // only once the child has ended. A child killed while running reports 1, the code given above.
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    status_ = GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
}

std::optional<int> Process::WaitExit(int timeoutMs) {
    if (status_) return status_;
    if (!started_) return std::nullopt;
    if (WaitForSingleObject(process_, static_cast<DWORD>(std::max(timeoutMs, 0))) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    // Read before Reap, so the status comes from the child's own exit; Reap sets status_ as well,
    // and the line after it puts this value back.
    const int status = GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
    Reap();  // the job's stragglers
    status_ = status;
    return status_;
}

// May be called repeatedly: status_ keeps Reap from running twice, and the handles are null after
// the first call. WaitExit still answers afterwards because it looks at status_ before it touches
// process_.
void Process::Kill() {
    if (started_ && !status_) Reap();
    ClosePipes();
    CloseAll({reinterpret_cast<HANDLE*>(&job_), reinterpret_cast<HANDLE*>(&process_)});
}

void Process::ClosePipes() {
    if (read_ && read_->pending && fromChild_) {
        CancelIoEx(fromChild_, &read_->overlapped);
        DWORD n = 0;
        // Cancelling only asks for the read to stop. The TRUE waits until it really has, since
        // until then the system may still write to the buffer and signal readEvent_, which is
        // closed just below.
        GetOverlappedResult(fromChild_, &read_->overlapped, &n, TRUE);
        read_->pending = false;
    }
    CloseAll({reinterpret_cast<HANDLE*>(&toChild_), reinterpret_cast<HANDLE*>(&fromChild_),
              reinterpret_cast<HANDLE*>(&readEvent_)});
    closed_ = true;
}

std::string ExitReason(int status) {
    // Exception codes have the top bits set and are negative as an int, so the comparison is made
    // unsigned. An access violation, 0xC0000005, is stored as -1073741819 and comes out here as
    // "0xC0000005".
    const unsigned code = static_cast<unsigned>(status);
    if (code >= 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", code);
        return std::string("crashed (exception ") + hex + ")";
    }
    return "exited with status " + std::to_string(code);
}

int UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    int n = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++n;
    // The mask can be zero, for instance for a process spanning several processor groups, and
    // hardware_concurrency may return 0 as well; the result is therefore held to at least 1.
    if (n == 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(n, 1);
}

long long AvailableMemory() {
    MEMORYSTATUSEX status;
    // GlobalMemoryStatusEx fails unless the length is filled in first. Callers get 0 when the
    // amount is unknown.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<long long>(status.ullAvailPhys) : 0;
}

}  // namespace manager
