// A message hook that runs inside the demo: a GDI font is known only to the process that made
// it, so each child's text is measured there, with the child's own font.
#pragma once

#include <windows.h>

#ifdef QM384_TEXT_PROBE_BUILDING
#define QM384_TEXT_PROBE_API __declspec(dllexport)
#else
#define QM384_TEXT_PROBE_API __declspec(dllimport)
#endif

// Posted to the demo's main window with the window that receives the report in wParam. The
// report, sent back as WM_COPYDATA, has one line per child in z-order:
// "HWND fontHeight fontWeight textWidth textHeight roomWidth roomHeight face", where the room is
// the client area, or an edit box's formatting rectangle, and the face is the one drawn with.
inline constexpr const char *textProbeMessageName = "qm384 text probe";

extern "C" QM384_TEXT_PROBE_API LRESULT CALLBACK TextProbeHook(int code, WPARAM wParam,
                                                               LPARAM lParam);
