#include "config/file_replace.h"

#include <windows.h>

namespace qm384::config {
namespace {

// Files this large are no file of ours.
constexpr LONGLONG largest = LONGLONG(64) << 20;
// Another replacement of the same file holds it this long at most.
constexpr int busy_tries = 200;

[[noreturn]] void fail(const std::string &path, const std::string &what) {
    throw Error(path + ": " + what + "; nothing written");
}

class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
        h_ = h;
    }
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

// Opened for writing and shared with readers only: a second replacement waits until the first
// is done, and nobody writes it meanwhile.
HANDLE open_alone(const std::string &path, Missing missing) {
    for (int i = 0;; ++i) {
        const HANDLE h =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        missing == Missing::create ? OPEN_ALWAYS : OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            fail(path, "you may not write it (or it is read-only)");
        if (error != ERROR_SHARING_VIOLATION)
            fail(path, "cannot open it (error " + std::to_string(error) + ")");
        if (i == busy_tries)
            fail(path, "another program keeps it open");
        Sleep(50);
    }
}

// The file the name leads to, through links.
std::string final_path(HANDLE h, const std::string &path) {
    char buffer[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, VOLUME_NAME_DOS);
    if (n == 0 || n >= sizeof buffer)
        return path;
    const std::string found(buffer, n);
    // "\\?\C:\..." names the same file as "C:\..." and reads better in a message.
    return found.compare(0, 4, "\\\\?\\") == 0 && found.compare(4, 4, "UNC\\") != 0
               ? found.substr(4)
               : found;
}

std::string read_all(HANDLE h, const std::string &path) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        fail(path, "cannot read it");
    if (size.QuadPart > largest)
        fail(path, "larger than 64 MiB");
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!text.empty() &&
        (!ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) ||
         got != text.size()))
        fail(path, "cannot read it");
    return text;
}

bool same_write(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b) {
    return a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
           a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime &&
           a.nFileSizeLow == b.nFileSizeLow && a.nFileSizeHigh == b.nFileSizeHigh;
}

} // namespace

void replace_file(const std::string &path,
                  const std::function<std::string(const std::string &now)> &edit, Missing missing,
                  unsigned) {
    Handle file(open_alone(path, missing));
    const std::string target = final_path(file.get(), path);
    BY_HANDLE_FILE_INFORMATION before;
    if (!GetFileInformationByHandle(file.get(), &before))
        fail(target, "cannot look at it");
    if ((before.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        fail(target, "the file is read-only");
    const std::string text = edit(read_all(file.get(), target));

    // A name nobody has: CREATE_NEW fails on anything there, a link included.
    std::string temporary;
    Handle out;
    for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
        temporary = target + "." + std::to_string(n) + ".tmp";
        out.reset(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (out.get() != INVALID_HANDLE_VALUE)
            break;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            fail(target, "cannot make a new file beside it");
    }
    DWORD written = 0;
    const bool whole =
        (text.empty() ||
         WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) &&
        written == text.size() && FlushFileBuffers(out.get());
    out.reset();
    BY_HANDLE_FILE_INFORMATION now;
    const bool same = GetFileInformationByHandle(file.get(), &now) && same_write(before, now);
    file.reset();
    if (!whole || !same ||
        !MoveFileExA(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary.c_str());
        if (!same)
            throw Error(target +
                        ": the file changed since it was read; nothing written (run it again)");
        fail(target, whole ? "cannot replace it" : "cannot write");
    }
}

} // namespace qm384::config
