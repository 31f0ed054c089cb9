#pragma once

#include <windows.h>

// The one wait for a holder on Windows. Explorer's thumbnailer and preview pane, an image viewer,
// a virus scanner or a second run may hold a file for a moment without the sharing a call needs:
// what it refuses is tried again for a while, as Chromium's ImportantFileWriter and LLVM's
// rename do, and the same patience serves examining a picture and replacing it.
namespace velmoria {

class HolderWait {
  public:
    HolderWait() : giveUp_(GetTickCount64() + Milliseconds) {}

    // Waits a little longer each time before the next try; false, at once, once the wait is
    // over.
    bool again() {
        if (GetTickCount64() >= giveUp_) return false;
        Sleep(pause_);
        pause_ = pause_ < 160 ? pause_ * 2 : 200;
        return true;
    }

  private:
    static constexpr ULONGLONG Milliseconds = 1500;
    ULONGLONG giveUp_;
    DWORD pause_ = 10;
};

}  // namespace velmoria
