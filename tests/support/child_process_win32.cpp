// The child processes of child_process.h on Windows: CreateProcessW with
// the standard streams in files, paths in UTF-8.
#include "child_process.h"

#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Windows' wide calls take UTF-16, while the callers' paths and arguments are UTF-8.
std::wstring wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

// One argument as the C runtime's command-line parser reads it back:
// quoted, with backslashes doubled before a quote and before the end.
std::wstring quoted(const std::wstring& argument) {
    // Quoting even plain arguments keeps an empty one, which becomes a pair of quotes, and those
    // with spaces.
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows their meaning. In a\"b the one
        // before the quote becomes 1 * 2 + 1 = 3, read back as a backslash and a literal quote; in
        // a\b it stays single.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// An inherited variable that the child does not get: the log settings and
// those that `extra` sets, which would otherwise be there twice.
bool is_replaced(const wchar_t* entry, const std::map<std::string, std::string>& extra) {
    // Windows ignores case in variable names, so the comparison does too.
    for (const wchar_t* name : {L"VEXLOR_LOG_FILE=", L"VEXLOR_LOG_MASK="}) {
        if (_wcsnicmp(entry, name, std::wcslen(name)) == 0) {
            return true;
        }
    }
    for (const auto& given : extra) {
        // With '=' included, a given AB does not remove an inherited ABC.
        const std::wstring name = wide(given.first + "=");
        if (_wcsnicmp(entry, name.c_str(), name.size()) == 0) {
            return true;
        }
    }
    return false;
}

// This process's environment without the log settings and what `extra`
// sets, then `extra`, as the NUL-separated block that CreateProcessW takes.
std::wstring environment_block(const std::map<std::string, std::string>& extra) {
    std::wstring block;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        // Each entry ends in a NUL and an empty entry ends the block, so the step is the length
        // plus one.
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            if (!is_replaced(entry, extra)) {
                block.append(entry).push_back(L'\0');
            }
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : extra) {
        block.append(wide(name + "=" + value)).push_back(L'\0');
    }
    // The additional NUL marks the end of the whole block.
    block.push_back(L'\0');
    return block;
}

// The handle is inheritable, as the child must receive it through CreateProcessW. CREATE_ALWAYS
// leaves an empty file even if the child writes nothing; failure gives INVALID_HANDLE_VALUE.
HANDLE inheritable_file(const std::string& path, DWORD access = GENERIC_WRITE) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The child's standard output of `output`.
HANDLE output_handle(ChildOutput output, const std::string& path) {
    if (output == ChildOutput::kFailingWrites) {
        // Writes through a handle opened only for reading are refused, so the file stays empty.
        return inheritable_file(path, GENERIC_READ);
    }
    if (output == ChildOutput::kClosedPipe) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
            return INVALID_HANDLE_VALUE;
        }
        // This is the only reading handle; once it is closed, the child's writes fail.
        CloseHandle(read_end);
        return write_end;
    }
    return inheritable_file(path);
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, const std::string& directory,
                   ChildOutput output) {
    TempDir capture;
    const std::string out_path = capture.file("out");
    const std::string err_path = capture.file("err");
    std::wstring command = quoted(wide(program));
    for (const std::string& argument : arguments) {
        command += L" " + quoted(wide(argument));
    }
    std::wstring block = environment_block(environment);

    HANDLE out = output_handle(output, out_path);
    HANDLE err = inheritable_file(err_path);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        // One of the two may have opened; it is closed before the exception leaves.
        if (out != INVALID_HANDLE_VALUE) {
            CloseHandle(out);
        }
        if (err != INVALID_HANDLE_VALUE) {
            CloseHandle(err);
        }
        throw std::runtime_error("cannot create the capture files");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below would be ignored. Standard input is this process's
    // own.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring folder = directory.empty() ? std::wstring() : wide(directory);
    // TRUE passes on the inheritable handles, and the flag says that the block is wide text. The
    // command line must be a writable buffer, since CreateProcessW may modify it.
    const BOOL started =
        CreateProcessW(wide(program).c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       &block[0], folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    // The child has its own copies, so these are closed whether or not it started.
    CloseHandle(out);
    CloseHandle(err);
    ChildRun run;
    // If the start failed, exit_code stays -1.
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code) != 0) {
            // The unsigned code becomes an int, so a crash with 0xC0000005 shows as -1073741819.
            run.exit_code = static_cast<int>(code);
        }
        // CreateProcessW gives the caller both handles to close.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

// Uses the same UTF-8 conversion as the capture files; binary mode leaves line ends untranslated.
std::string read_file(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The stream is closed, and so flushed, when the statement ends.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream(std::filesystem::u8path(path), std::ios::binary) << content;
}
