#include "fileio/guarded_views.h"

#include <cstddef>

namespace velmoria::guarded {

namespace {

// More views than a run ever holds at once: the photos in the workers' hands and those made
// ahead (two a worker, at most MaxJobs workers), and the main thread's own: a photo, the file at
// its picture's name and this run's picture that the latter may be a copy of.
constexpr std::size_t MaxViews = 1024;
View views[MaxViews];

}  // namespace

View* add(const void* begin, const void* end, std::intptr_t file) {
    for (View& view : views) {
        // Workers add views at once: a slot is claimed before it is filled.
        bool taken = false;
        if (!view.claimed.compare_exchange_strong(taken, true)) continue;
        view.end.store(reinterpret_cast<std::uintptr_t>(end));
        view.file.store(file);
        view.retriedAddress.store(0);
        view.readFailed.store(false);
        view.zeroed.store(false);
        // Published last: the handler takes a slot with a begin as complete.
        view.begin.store(reinterpret_cast<std::uintptr_t>(begin));
        return &view;
    }
    return nullptr;
}

View* find(std::uintptr_t address) {
    for (View& view : views) {
        const std::uintptr_t begin = view.begin.load();
        if (begin != 0 && begin <= address && address < view.end.load()) return &view;
    }
    return nullptr;
}

void remove(View* view) {
    if (!view) return;
    view->begin.store(0);
    view->claimed.store(false);
}

Fault judge(View& view, std::uintptr_t address, std::uint64_t currentLength) {
    const std::uintptr_t offset = address - view.begin.load();
    if (currentLength <= offset) return Fault::Vanished;
    if (view.retriedAddress.exchange(address) != address) return Fault::Retry;
    view.readFailed.store(true);
    return Fault::ReadError;
}

}  // namespace velmoria::guarded
