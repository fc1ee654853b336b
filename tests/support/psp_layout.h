// Pieces of Paint Shop Pro files, laid out as Jasc's published file format descriptions have
// them, for the reader's tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imgproc::test::psp {

using Data = std::vector<std::uint8_t>;

enum Compression : unsigned { kNone = 0, kRle = 1, kLz77 = 2 };

// A block of format version v: "~BK\0", its id, (version 3: the first chunk's length,) the
// body's length, the body.
Data block(unsigned v, unsigned id, const Data& body, std::size_t firstLength = 0);

// From version 4 on, fields are written with their length (itself included) before them.
Data chunk(unsigned v, const Data& fields);

// The format's run-length coding: a count byte above 128 repeats the next byte count - 128
// times, one of 128 or less copies that many bytes.
Data rle(const Data& in);

// zlib's stream of the bytes (LZ77 channels).
Data deflate(const Data& in);

// The bytes as a channel of the given compression holds them.
Data packed(const Data& in, unsigned compression);

}  // namespace imgproc::test::psp
