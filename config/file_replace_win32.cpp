#include "config/file_replace.h"

#include "config/file_beside_win32.h"

#include <windows.h>

namespace qm384::config {
namespace {

// Files this large are no file of ours.
constexpr LONGLONG largest = LONGLONG(64) << 20;
// Tries 50 ms apart: another replacement, or a reader, holds the file this long at most.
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

// An open that waits while another holder shares the file too little, for as long as a
// replacement takes at most. Any other failure is returned at once, in error.
HANDLE open_waiting(const std::string &path, DWORD access, DWORD share, DWORD disposition,
                    DWORD flags, DWORD &error) {
    for (int i = 0;; ++i) {
        const HANDLE h =
            CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
        error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_SHARING_VIOLATION || i == busy_tries)
            return h;
        Sleep(50);
    }
}

// Replacements of one file take turns on a lock file beside it, not on the file itself: a
// replacement waiting on the file would hold it open in the moment the one before renames its
// new text over it, and Windows refuses to replace a file that is open. Shared with nobody and
// gone when closed (also when the process dies). A link planted at its name is opened as the
// link and removed as such, never followed.
HANDLE take_turn(const std::string &target) {
    DWORD error = 0;
    const HANDLE h = open_waiting(
        target + ".lock", DELETE, 0, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, error);
    if (error == ERROR_SHARING_VIOLATION)
        fail(target, "another replacement of it goes on");
    if (h == INVALID_HANDLE_VALUE)
        fail(target, "cannot make a lock file beside it (error " + std::to_string(error) + ")");
    return h;
}

// Opened for writing and shared with readers only: nobody writes it while it is read and
// checked.
HANDLE open_alone(const std::string &path, Missing missing) {
    DWORD error = 0;
    const HANDLE h = open_waiting(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  missing == Missing::create ? OPEN_ALWAYS : OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, error);
    if (error == ERROR_ACCESS_DENIED)
        fail(path, "you may not write it (or it is read-only)");
    if (error == ERROR_SHARING_VIOLATION)
        fail(path, "another program keeps it open");
    if (h == INVALID_HANDLE_VALUE)
        fail(path, "cannot open it (error " + std::to_string(error) + ")");
    return h;
}

// The file the name leads to, through links; the name itself when there is none yet. Looked at
// without access and shared with all, so that it waits for nobody; a rename that meets the look
// is only held up a moment (rename_over).
std::string final_path(const std::string &path) {
    Handle look(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (look.get() == INVALID_HANDLE_VALUE)
        return path;
    char buffer[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleA(look.get(), buffer, sizeof buffer, VOLUME_NAME_DOS);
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

// What tells that someone else wrote the file: its last write and its size.
bool same_write(const BY_HANDLE_FILE_INFORMATION &a, DWORD size_high, DWORD size_low,
                const FILETIME &written) {
    return a.ftLastWriteTime.dwLowDateTime == written.dwLowDateTime &&
           a.ftLastWriteTime.dwHighDateTime == written.dwHighDateTime &&
           a.nFileSizeLow == size_low && a.nFileSizeHigh == size_high;
}

bool unchanged(HANDLE h, const BY_HANDLE_FILE_INFORMATION &before) {
    BY_HANDLE_FILE_INFORMATION now;
    return GetFileInformationByHandle(h, &now) &&
           same_write(before, now.nFileSizeHigh, now.nFileSizeLow, now.ftLastWriteTime);
}

bool unchanged(const std::string &path, const BY_HANDLE_FILE_INFORMATION &before) {
    WIN32_FILE_ATTRIBUTE_DATA now;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &now) &&
           same_write(before, now.nFileSizeHigh, now.nFileSizeLow, now.ftLastWriteTime);
}

// Someone who only looks at the target (a reader, the next replacement finding its name) holds
// up the rename for a moment; anyone who writes it meanwhile is seen, and then nothing is
// renamed.
bool rename_over(const std::string &temporary, const std::string &target,
                 const BY_HANDLE_FILE_INFORMATION &before, bool &same) {
    for (int i = 0;; ++i) {
        if (MoveFileExA(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || i == busy_tries)
            return false;
        Sleep(50);
        same = unchanged(target, before);
        if (!same)
            return false;
    }
}

} // namespace

void replace_file(const std::string &path,
                  const std::function<std::string(const std::string &now)> &edit, Missing missing,
                  unsigned) {
    const std::string target = final_path(path);
    Handle turn(take_turn(target));
    Handle file(open_alone(target, missing));
    BY_HANDLE_FILE_INFORMATION before;
    if (!GetFileInformationByHandle(file.get(), &before))
        fail(target, "cannot look at it");
    if ((before.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        fail(target, "the file is read-only");
    const std::string text = edit(read_all(file.get(), target));

    std::string temporary;
    Handle out(create_beside(target, nullptr, temporary));
    if (out.get() == INVALID_HANDLE_VALUE)
        fail(target, "cannot make a new file beside it");
    DWORD written = 0;
    const bool whole =
        (text.empty() ||
         WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) &&
        written == text.size() && FlushFileBuffers(out.get());
    out.reset();
    bool same = unchanged(file.get(), before);
    file.reset();
    if (!whole || !same || !rename_over(temporary, target, before, same)) {
        DeleteFileA(temporary.c_str());
        if (!same)
            throw Error(target +
                        ": the file changed since it was read; nothing written (run it again)");
        fail(target, whole ? "cannot replace it" : "cannot write");
    }
}

} // namespace qm384::config
