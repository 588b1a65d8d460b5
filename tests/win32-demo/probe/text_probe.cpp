#include "tests/win32-demo/probe/text_probe.h"

#include <cstdio>
#include <string>

namespace {

std::string Measure(HWND child) {
    char text[256] = "";
    const int length = GetWindowTextA(child, text, sizeof text);
    const auto font = reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0));
    LOGFONTA logFont{};
    // Without a font logFont stays zeroed, so the line reports height 0 and weight 0.
    if (font != nullptr)
        GetObjectA(font, sizeof logFont, &logFont);

    HDC dc = GetDC(child);
    // A control without a font of its own draws with the system font.
    HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text, length, &extent);
    // The face that the font mapper found: another one when the named face is not installed.
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, previous);
    ReleaseDC(child, dc);

    RECT room{};
    char className[32] = "";
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Edit") == 0)
        SendMessageA(child, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
    else
        GetClientRect(child, &room);

    char line[160];
    // The face comes last because its name may contain blanks; a reader can take the rest of the
    // line as the name.
    std::snprintf(line, sizeof line, "%llx %ld %ld %ld %ld %ld %ld %s\n",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(child)),
                  logFont.lfHeight, logFont.lfWeight, extent.cx, extent.cy, room.right - room.left,
                  room.bottom - room.top, face);
    return line;
}

void Report(HWND window, HWND replyTo) {
    std::string report;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        report += Measure(child);
    COPYDATASTRUCT data{0, static_cast<DWORD>(report.size()), report.data()};
    // WM_COPYDATA has to be sent, not posted: the receiver may read the data only during the call,
    // and report dies when this function returns.
    SendMessageA(replyTo, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                 reinterpret_cast<LPARAM>(&data));
}

} // namespace

LRESULT CALLBACK TextProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probeMessage = RegisterWindowMessageA(textProbeMessageName);
    const auto *message = reinterpret_cast<const MSG *>(lParam);
    // A peek that leaves the message in the queue shows it to the hook as well; taking PM_REMOVE
    // alone avoids a second report for the same request.
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == probeMessage)
        Report(message->hwnd, reinterpret_cast<HWND>(message->wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
