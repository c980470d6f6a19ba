// Makes Wine start its desktop, then ends. The test session runs it once, at its
// start, so that the desktop lives on the session's display and its process
// holds no test's output open.
#include <windows.h>

int main() { return GetDesktopWindow() != nullptr ? 0 : 1; }
