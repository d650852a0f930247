// What both Win32 windows take alike: their font, a control's text, and
// the message loop's step that moves the focus with Tab.
#pragma once

#include <windows.h>

#include <string>

// The first of the windows' fonts that is installed (Wine has no MS P
// Gothic), otherwise the design's own, at the design's pixel size.
HFONT WindowFont();

// The text of an edit field or a label.
std::wstring Text(HWND control);

// Dispatches one message of `window`'s thread, with Tab moving between
// its controls.
void DispatchWithTab(HWND window, MSG& message);
