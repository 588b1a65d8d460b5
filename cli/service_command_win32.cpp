// qm384 service install|remove: qm384 serve registered with the service control
// manager, which starts it with Windows as NT AUTHORITY\LocalService: an account with
// no rights beyond a user's, which is all that opening a COM port takes.
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/fail.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

namespace qm384::cli {
namespace {

constexpr const wchar_t *account = L"NT AUTHORITY\\LocalService";
constexpr const wchar_t *description =
    L"Reads QM384 converters on a schedule and serves the readings to browsers (a live "
    L"chart, recording) and to Prometheus (/metrics). Its output: "
    L"%ProgramData%\\qm384\\qm384-serve.log.";
// Only against a service that never stops.
constexpr std::chrono::seconds stop_bound{60};

struct ServiceOptions {
    std::string name = "qm384";
    std::string config;
};

struct CloseServiceHandleOf {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseServiceHandleOf>;

// Text of the ANSI code page, as argv holds it, and back.
std::wstring wide(const std::string &text) {
    return std::filesystem::path(text).wstring();
}

std::string narrow(const std::wstring &text) {
    return std::filesystem::path(text).string();
}

std::string system_text(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

// One argument in quotes, as the C runtime and CommandLineToArgvW read it back: a
// quote is escaped, and so are the backslashes before a quote or the closing one.
std::wstring quoted(const std::wstring &text) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

std::wstring argument(const std::wstring &text) {
    return !text.empty() && text.find_first_of(L" \t\"") == std::wstring::npos ? text
                                                                               : quoted(text);
}

std::wstring this_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            fail("cannot tell where qm384.exe is: " + system_text(GetLastError()));
        if (n < path.size())
            return path.substr(0, n);
        path.resize(2 * path.size());
    }
}

[[noreturn]] void fail_as_user(const std::string &what) {
    fail(what + " takes an administrator: run it from a command prompt started with "
                "\"Run as administrator\"");
}

ServiceHandle open_manager(DWORD access, const std::string &what) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
    if (!manager && GetLastError() == ERROR_ACCESS_DENIED)
        fail_as_user(what);
    if (!manager)
        fail("cannot reach the service control manager: " + system_text(GetLastError()));
    return manager;
}

// The service's arguments: serve's options as given, but for the configuration file,
// named whole, as the service does not start in this folder.
std::vector<std::string> service_arguments(const ServiceOptions &o,
                                           const std::vector<std::string> &serve) {
    std::vector<std::string> args{"serve", "--service", o.name};
    if (!o.config.empty())
        args.insert(args.end(), {"--config", std::filesystem::absolute(o.config).string()});
    args.insert(args.end(), serve.begin(), serve.end());
    return args;
}

// Checked by serve's own parser now: a service that cannot parse its command line ends
// before it reaches the service control manager, which then says only that it did not
// answer.
void check_serve_arguments(const std::vector<std::string> &args) {
    CLI::App check{"", "qm384"};
    add_serve_command(check);
    // Parsed and checked, but not run: this comes before serve's own callback.
    check.parse_complete_callback([] { throw CLI::Success(); });
    std::vector<std::string> last_first(args.rbegin(), args.rend());
    try {
        check.parse(last_first);
    } catch (const CLI::Success &) {
    } catch (const CLI::ParseError &refused) {
        fail(std::string("serve would not start with these options: ") + refused.what(), bad_usage);
    }
}

// Serve's options that a service may not take: install names the service, and the service's
// command line is shown to every user (sc qc) and printed by install.
struct RefusedOption {
    const char *option;
    const char *why;
};
constexpr RefusedOption refused_options[] = {
    {"--service", "--service is not one of the options to give: install names the service with "
                  "--name"},
    {"--token", "--token would stand in the service's command line, which every user may read: "
                "give the token in a file with --token-file, or as token_file in [serve]"},
};

void install_service(const ServiceOptions &o, const std::vector<std::string> &serve) {
    for (const std::string &a : serve)
        for (const RefusedOption &r : refused_options)
            if (a == r.option || a.rfind(std::string(r.option) + "=", 0) == 0)
                fail(r.why, bad_usage);
    const std::vector<std::string> args = service_arguments(o, serve);
    check_serve_arguments(args);
    std::wstring command = quoted(this_program());
    for (const std::string &a : args)
        command += L" " + argument(wide(a));
    const ServiceHandle manager = open_manager(SC_MANAGER_CREATE_SERVICE, "installing a service");
    const std::wstring name = wide(o.name);
    const std::wstring shown = L"QM384 serve (" + name + L")";
    const ServiceHandle service(CreateServiceW(
        manager.get(), name.c_str(), shown.c_str(), SERVICE_CHANGE_CONFIG | SERVICE_START,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
        nullptr, nullptr, nullptr, account, nullptr));
    if (!service) {
        switch (const DWORD error = GetLastError()) {
        case ERROR_ACCESS_DENIED:
            fail_as_user("installing a service");
        case ERROR_SERVICE_EXISTS:
        case ERROR_DUPLICATE_SERVICE_NAME:
            fail("a service named " + o.name +
                 " is already installed: remove it first (qm384 service remove --name " + o.name +
                 "), or give another --name");
        case ERROR_SERVICE_MARKED_FOR_DELETE:
            fail("the service " + o.name +
                 " is still being removed: close what holds it open (the Services window), then "
                 "install again");
        default:
            fail("cannot install the service " + o.name + ": " + system_text(error));
        }
    }
    SERVICE_DESCRIPTIONW text{const_cast<wchar_t *>(description)};
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &text))
        std::cerr << "qm384: the service has no description: " << system_text(GetLastError())
                  << std::endl;
    // A crash is not the end of it: started again after 10 s, twice a day at the most. An
    // exit with a status (serve refused its options) is left as it is.
    SC_ACTION restart[] = {
        {SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 10000}, {SC_ACTION_NONE, 0}};
    SERVICE_FAILURE_ACTIONSW actions{24 * 3600, nullptr, nullptr, 3, restart};
    if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &actions))
        std::cerr << "qm384: the service is not started again after a crash: "
                  << system_text(GetLastError()) << std::endl;
    std::cout << "qm384: installed the service " << o.name
              << "; it starts with Windows as NT AUTHORITY\\LocalService, or now with: sc start "
              << o.name << "\n  " << narrow(command)
              << "\n  its output goes to %ProgramData%\\qm384\\qm384-serve.log" << std::endl;
}

// Asks the service to stop and waits until it has: it hands its COM ports back then. A
// service still starting is waited for first, as it takes no stop before it runs.
void stop_service(SC_HANDLE service, const std::string &name) {
    const auto end = std::chrono::steady_clock::now() + stop_bound;
    bool asked = false;
    for (;;) {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status))
            fail("cannot ask the service " + name + " how it is: " + system_text(GetLastError()));
        if (status.dwCurrentState == SERVICE_STOPPED)
            return;
        if (!asked && status.dwCurrentState != SERVICE_START_PENDING &&
            status.dwCurrentState != SERVICE_STOP_PENDING) {
            if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
                asked = true;
                std::cout << "qm384: stopping the service " << name << std::endl;
            } else if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE &&
                       GetLastError() != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
                fail("cannot stop the service " + name + ": " + system_text(GetLastError()));
            }
        }
        if (std::chrono::steady_clock::now() > end)
            fail("the service " + name + " did not stop within " +
                 std::to_string(stop_bound.count()) + " s; it is still installed");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The manager lets a removed service go once every handle to it is closed, which comes a moment
// after DeleteService: waited for, so that an install right after it is not refused.
bool gone(SC_HANDLE manager, const std::string &name) {
    const auto end = std::chrono::steady_clock::now() + stop_bound;
    for (;;) {
        const ServiceHandle still(OpenServiceW(manager, wide(name).c_str(), SERVICE_QUERY_STATUS));
        if (!still && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void remove_service(const ServiceOptions &o) {
    const ServiceHandle manager = open_manager(SC_MANAGER_CONNECT, "removing a service");
    ServiceHandle service(OpenServiceW(manager.get(), wide(o.name).c_str(),
                                       SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        switch (const DWORD error = GetLastError()) {
        case ERROR_ACCESS_DENIED:
            fail_as_user("removing a service");
        case ERROR_SERVICE_DOES_NOT_EXIST:
            fail("no service named " + o.name +
                 " is installed (sc query type= service state= all lists them)");
        default:
            fail("cannot open the service " + o.name + ": " + system_text(error));
        }
    }
    stop_service(service.get(), o.name);
    if (!DeleteService(service.get())) {
        if (GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE)
            fail("the service " + o.name + " is being removed already");
        fail("cannot remove the service " + o.name + ": " + system_text(GetLastError()));
    }
    service.reset();
    std::cout << "qm384: removed the service " << o.name;
    if (!gone(manager.get(), o.name))
        std::cout << "; Windows lets it go once what holds it open (the Services window) closes";
    std::cout << std::endl;
}

std::string check_name(const std::string &name) {
    const bool fits =
        !name.empty() && name.size() <= 80 &&
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") == std::string::npos;
    return fits ? "" : "expected 1 to 80 letters, digits, '_', '.' or '-'";
}

void add_name_option(CLI::App &command, std::string &name) {
    command.add_option("--name", name, "the service's name (default qm384)")
        ->type_name("NAME")
        ->check(CLI::Validator(check_name, "NAME"));
}

} // namespace

void add_service_command(CLI::App &app) {
    auto o = std::make_shared<ServiceOptions>();
    CLI::App *service = app.add_subcommand(
        "service", "Install qm384 serve as a Windows service, or remove it (as an administrator).");
    service->require_subcommand(1);
    CLI::App *install = service->add_subcommand(
        "install",
        "Install qm384 serve as a service that starts with Windows, with the serve options that "
        "follow (serve's own --name after --). The service runs in %ProgramData%\\qm384: "
        "relative paths among them are from there.");
    add_name_option(*install, o->name);
    install
        ->add_option("--config", o->config,
                     "the configuration file serve reads: one that NT AUTHORITY\\LocalService "
                     "may read")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
    install->allow_extras();
    install->callback([o, install] { install_service(*o, install->remaining()); });
    CLI::App *remove =
        service->add_subcommand("remove", "Stop the service if it runs, and remove it.");
    add_name_option(*remove, o->name);
    remove->callback([o] { remove_service(*o); });
}

} // namespace qm384::cli
