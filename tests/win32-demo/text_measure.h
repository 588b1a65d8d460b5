// Each child's text measured inside the demo with the child's own font.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace inspect {

struct TextMeasure {
    long fontHeight; // of the LOGFONT; 0 when the child has no font of its own
    long fontWeight;
    SIZE text;
    SIZE room;
    std::string face; // as the font mapper realised it
};

// By child window; empty when the demo does not answer.
std::map<HWND, TextMeasure> MeasureTexts(HWND window, DWORD threadId);

} // namespace inspect
