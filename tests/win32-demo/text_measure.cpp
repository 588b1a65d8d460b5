#include "tests/win32-demo/text_measure.h"

#include "tests/win32-demo/demo_process.h"
#include "tests/win32-demo/probe/text_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace inspect {
namespace {

std::string report;
bool reported = false;

LRESULT CALLBACK ReceiveReport(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA)
        return DefWindowProcA(window, message, wParam, lParam);
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
    // Copied by its length, because the sender's data is valid only while this message is handled.
    report.assign(static_cast<const char *>(data->lpData), data->cbData);
    reported = true;
    return TRUE;
}

std::map<HWND, TextMeasure> Parse(const std::string &text) {
    std::map<HWND, TextMeasure> measures;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long child = 0;
        TextMeasure m{};
        int faceStart = 0;
        // %n stores where the face begins and does not count as a field, so a full line gives 7. A
        // line that breaks off earlier is left out.
        if (std::sscanf(line.c_str(), "%llx %ld %ld %ld %ld %ld %ld %n", &child, &m.fontHeight,
                        &m.fontWeight, &m.text.cx, &m.text.cy, &m.room.cx, &m.room.cy,
                        &faceStart) == 7 &&
            faceStart > 0) {
            m.face = line.substr(static_cast<std::size_t>(faceStart));
            measures[reinterpret_cast<HWND>(static_cast<UINT_PTR>(child))] = m;
        }
    }
    return measures;
}

} // namespace

std::map<HWND, TextMeasure> MeasureTexts(HWND window, DWORD threadId) {
    WNDCLASSA receiverClass{};
    receiverClass.lpfnWndProc = ReceiveReport;
    receiverClass.hInstance = GetModuleHandleA(nullptr);
    receiverClass.lpszClassName = "qm384 text probe report";
    // On a second call the class exists already; registering fails then, but the window can still
    // be created from it.
    RegisterClassA(&receiverClass);
    HWND receiver = CreateWindowExA(0, receiverClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, receiverClass.hInstance, nullptr);

    // A hook in another process needs the module that holds its code. That DLL is already loaded
    // here, since this program imports TextProbeHook from it.
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, TextProbeHook,
                                   GetModuleHandleA("qm384_text_probe.dll"), threadId);
    EXPECT_NE(hook, nullptr) << "the text probe is hooked into the demo";
    // Cleared before the request, or the wait would end at once with the previous report.
    reported = false;
    PostMessageA(window, RegisterWindowMessageA(textProbeMessageName),
                 reinterpret_cast<WPARAM>(receiver), 0);
    WaitUntil([] { return reported; }, "the demo's text measures");
    UnhookWindowsHookEx(hook);
    DestroyWindow(receiver);
    return reported ? Parse(report) : std::map<HWND, TextMeasure>{};
}

} // namespace inspect
