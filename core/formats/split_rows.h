// Work on the rows of a large picture in two halves at once, the second on a thread of its own.
// Writing a fresh picture costs a page fault for every 4 KiB touched first; two processors share
// them, and the conversion, as they would share a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>

namespace imgproc {

// Below this many pixels a second thread costs more than it saves.
inline constexpr std::uint64_t kSplitPixels = std::uint64_t{1} << 20;

// Whether a picture of this many pixels is worth a second thread on this machine.
inline bool worthTwoThreads(std::uint64_t pixels) {
    return pixels >= kSplitPixels && std::thread::hardware_concurrency() >= 2;
}

// Calls rows(begin, end) for the rows 0..count, in one call or in two halves run at the same
// time. A failure is thrown as the one the rows would give when run in order: the first half's
// before the second's.
template <typename Rows>
void splitRows(std::int64_t count, std::uint64_t pixelsPerRow, Rows rows) {
    if (count < 2 || !worthTwoThreads(static_cast<std::uint64_t>(count) * pixelsPerRow))
        return rows(std::int64_t{0}, count);
    const std::int64_t half = count / 2;
    std::exception_ptr secondFailure;
    std::thread second;
    try {
        second = std::thread([&] {
            try {
                rows(half, count);
            } catch (...) {
                secondFailure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return rows(std::int64_t{0}, count);  // no thread to be had
    }
    try {
        rows(std::int64_t{0}, half);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    if (secondFailure) std::rethrow_exception(secondFailure);
}

}  // namespace imgproc
