// ctrl_c FOLDER PREFIX PROGRAM [ARG...]: runs PROGRAM with this process's
// standard handles in a console of its own, sends that console a Ctrl-C as
// soon as a file whose name starts with PREFIX is in FOLDER (or never, when the
// program ends first), and ends with the program's exit code. On standard
// output: "sent" or "not sent", then the exit code in hex.
// Without a terminal (as in CI) a console event reaches another process only
// this way: detach from one's own console, attach to the child's, and send
// the event to every process on it, this one told to ignore it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring quoted(const wchar_t* arg)
{
    std::wstring q = L"\"";
    for (const wchar_t* p = arg; *p != L'\0'; ++p) {
        if (*p == L'"')
            q += L'\\';
        q += *p;
    }
    return q + L"\"";
}

bool file_appeared(const std::wstring& pattern)
{
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t* argv[])
{
    _setmode(_fileno(stdout), _O_BINARY);  // LF, as the tests read it
    if (argc < 4) {
        std::fputs("usage: ctrl_c FOLDER PREFIX PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    const std::wstring pattern = std::wstring(argv[1]) + L"\\" + argv[2] + L"*";
    std::wstring line;
    for (int i = 3; i < argc; ++i)
        line += (i > 3 ? L" " : L"") + quoted(argv[i]);

    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &start, &child)) {
        std::fprintf(stderr, "ctrl_c: can't start the program: error %lu\n", GetLastError());
        return 2;
    }
    // attached to the child's console before the file appears, so that the
    // event goes out the moment it does; the child's console may not be made yet
    FreeConsole();
    while (!AttachConsole(child.dwProcessId) && WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT)
        Sleep(0);
    SetConsoleCtrlHandler(nullptr, TRUE);
    bool sent = false;
    // woken by each name made in the folder, so that a file that lives briefly is seen
    const HANDLE change = FindFirstChangeNotificationW(argv[1], FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    while (WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT) {
        if (change != INVALID_HANDLE_VALUE) {
            const HANDLE both[] = {change, child.hProcess};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0)
                break;
            FindNextChangeNotification(change);
        }
        if (file_appeared(pattern)) {
            sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
            break;
        }
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    std::printf("%s %lX\n", sent ? "sent" : "not sent", code);
    return static_cast<int>(code);
}
