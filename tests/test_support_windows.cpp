#include "files.h"
#include "run_program.h"
#include "test_support.h"

#include <cstdlib>
#include <stdexcept>
#include <windows.h>

void set_variable(const char* name, const std::string& value) {
    if (_wputenv_s(widen(name).c_str(), widen(value.c_str()).c_str()) != 0) {
        throw std::runtime_error(std::string("cannot set ") + name);
    }
}

void unset_variable(const char* name) {
    _wputenv_s(widen(name).c_str(), L"");
}

RunResult run_captured(const std::vector<std::string>& argv) {
    fs::path output_file = make_scratch_dir() / "stdout";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE output = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + output_file.u8string());
    }
    std::vector<const char*> args;
    for (const std::string& arg : argv) {
        args.push_back(arg.c_str());
    }
    args.push_back(nullptr);
    int status = run_program_at(widen(argv[0].c_str()).c_str(), args.data(), output);
    CloseHandle(output);
    RunResult result{status, read_file(output_file)};
    fs::remove_all(output_file.parent_path());
    return result;
}
